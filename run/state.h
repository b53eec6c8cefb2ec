#pragma once
// The run state: the one set of named values a run shares (path state, codec state, the current
// palette, the file slots) and the file operations every converter uses.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

#include "run/byte_file.h"
#include "run/console.h"
#include "platform/platform.h"

namespace qx {

struct PathState {
    std::string InputPath;   // the whole path, upper-cased, '\' separated
    std::string FileName;    // after the last backslash
    std::string WorkDir;     // the directory part with its trailing backslash, or empty
    std::string FileExt;     // exactly the last 4 characters of FileName
    std::string FilePrefix;  // exactly the first 3 characters of FileName
    std::string FontName;    // a dropped font directory's name
};

// What the decoder did with its output: how many chunks went to slot 3, and whether the caller asked
// for stream mode (its own file in slot 3) for the next decode.
struct SpillState {
    int64_t chunks = 0;
    bool stream = false;
};

inline constexpr int kGameSlot = 1;    // the game file being read
inline constexpr int kOutSlot = 2;     // the output file being written
inline constexpr int kSpillSlot = 3;   // the spill file or a caller's stream target
inline constexpr int kSlotCount = 7;   // slots 1 to 6
inline constexpr int kEndPlanned = 4;  // exit status of a planning run that reached its game file

// An export's file that would replace a file standing there with other bytes (a modder's edit) is
// kept aside until the run's end, which asks once whether to replace them. A batch job never asks:
// with this variable set to 1 in its environment the files are replaced, the older ones kept as
// backups; without it they are kept as they were.
inline constexpr const char* kReplaceEditsVariable = "QORVEX_REPLACE_EDITS";
// Set in the environment of a batch job (the driver's job variable).
inline constexpr const char* kBatchJobVariable = "QORVEX_JOB";
// How many of those files the question names before "and N more".
inline constexpr size_t kEditsNamed = 5;

// Whether an export's file replaces what stands under its name without a word (the high-score
// editor's own file, rewritten at each edit), asks when that has other bytes, or replaces it keeping
// the older one as NAME.BAK (a Tiled map the export merged into: the designer's parts are in it).
enum class Replace { AskIfChanged, Always, KeepingBackup };

class RunState : public PathState {
public:
    explicit RunState(Platform& platform);
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;
    ~RunState();

    HostFs& fs;
    Console con;
    const Clock& clock;

    // Codec state.
    int64_t ReadPos = 1;  // 1-based read position in slot 1
    Bytes RleOut;
    Bytes RleIn;
    SpillState Spill;
    int64_t PieceTotal = 0;
    uint16_t PieceLength = 0;
    Bytes BmpPalette = Bytes(1024, 0);  // the current colour table

    // Slots.
    bool isOpen(int slot) const;
    ByteFile& slot(int slot);  // a "Bad file name/number" failure when the slot is not open
    // Closing checks that everything written reached the host: a failed write is a RunError.
    void close(int slot);
    void closeAll();

    // Files by DOS name, relative to the program's current directory.
    std::optional<int64_t> existingLength(const std::string& name) const;  // never creates the file
    bool exists(const std::string& name) const { return existingLength(name).has_value(); }
    // A file that exists and is not empty: what the converters take for "found". An empty file
    // counts as missing and is left alone.
    bool hasContent(const std::string& name) const {
        auto length = existingLength(name);
        return length && *length > 0;
    }
    // Opens an existing file for reading; false (slot left closed) when it is missing.
    bool openExisting(int slot, const std::string& name);
    // Every output is written beside the file it becomes, under a short staged name made fresh (never
    // an existing file, never through a link), and renamed over that file when complete; a rename
    // replaces a link standing there. An error end or a stop by signal removes the staged files.
    // An export's file under a name nothing stands under has, where the host allows, no name at all
    // until it is complete, then is linked under its name (never over anything standing there).
    // A file marked read-only is never replaced: "File X is read-only!" and the error end.
    //
    // An export's file, opened in the slot (1 to 6): it takes its name when the slot is closed,
    // unless a file of other bytes stands there that this run did not write: then it is kept aside
    // and the normal end asks once for all such files (default No; Yes keeps each older file as
    // NAME.BAK beside it, a .BAK there replaced). Same bytes are replaced without a word.
    ByteFile& createAndOpen(const std::string& name, int slot, Replace replace = Replace::AskIfChanged);
    // A game file that an import rebuilds: it replaces the older file only when the run ends normally.
    ByteFile& createGameOutput(const std::string& name, int slot);
    // Opens the game file being rebuilt under that name again, for reading and writing.
    ByteFile& reopenGameOutput(const std::string& name, int slot);
    void putInSlot(int slot, std::unique_ptr<ByteFile> file);
    void removeFile(const std::string& name) { fs.removeFile(name); }
    // A batch job's read-only fallback folder (host path, empty for a single run): a plain name the
    // current folder lacks is read from there. Outputs never go there.
    std::string companionDir;
    // The host paths of the files this run created, in order (game files under their final names).
    std::vector<std::string> created;
    // A batch's job: what it writes goes into the current folder, also what a single drop writes
    // beside its input (the music conversions).
    bool batchJob = false;
    // The name beside the input, or in the current folder in a batch job.
    std::string besideInput(const std::string& name) const { return batchJob ? name.substr(name.find_last_of("\\/") + 1) : name; }
    // A batch's planning run: the first thing the run would write (the game file an import would
    // rebuild, the folder or file an export would write first) is noted instead of made, and the
    // run ends there with kEndPlanned.
    bool planOnly = false;
    std::string plannedOutput;
    // A batch's rebuild: the only game file the run may rebuild (its name in the current folder, any
    // case); empty for any.
    std::string expectedGameFile;
    // The host paths of the changed files this run did not replace (the answer No).
    std::vector<std::string> keptEdits;

    // Stops the run before anything is written when one of the names an export writes is held by a
    // folder (or anything but a file): otherwise the files before it would be written and the run
    // would stop at it.
    void refuseNamesTaken(std::initializer_list<std::string> names);

    // Changes into WorkDir; a missing directory is reported, created and entered. A folder made so is
    // removed at an error end (or a stop by signal) when it is left empty.
    void enterWorkDir();

    // The end of the run: close everything; keep rebuilt game files only at a normal end. At a normal
    // end a failed close or rename is a RunError (the staged files stay for the error end to remove).
    void finish(bool normalEnd);

private:
    // The name to read: name itself, or the companion folder's file of that name when only it exists.
    std::string readable(const std::string& name) const;
    // Drops every file unchecked, removes the staged files and the folders the run made and left
    // empty: the end of a run that failed.
    void discardOutputs();
    struct Staged {
        std::string tempHost, finalHost;  // tempHost empty for an unnamed file
        int slot;                         // the slot an export's file is open in; it takes its name when that slot closes
        bool game;                        // a rebuilt game file, renamed at the normal end
        bool askIfChanged = false;        // an export's file over a file this run did not write
        bool backUp = false;              // such a file replaced without a question, the older kept as .BAK
        bool held = false;                // such a file that found other bytes there: settled at the normal end
    };
    ByteFile& stage(const std::string& name, const std::string& finalHost, int slot, bool game);
    // Whether a plain file stands at the staged file's name with other bytes than it.
    bool replacesOtherBytes(const Staged& s) const;
    // The held export files: the question (or a batch job's variable), then each placed with its
    // backup or removed.
    void settleHeldFiles();
    std::string shownPath(const std::string& host) const;  // relative to the folder the run started in
    std::string startDir_;
    void unstage(size_t index);  // removes the staged file and its entry
    std::array<std::unique_ptr<ByteFile>, kSlotCount> slots_;
    std::vector<Staged> staged_;
    std::vector<std::string> madeFolders_;                        // host paths, in the order made
    std::unordered_set<std::string> createdSet_;                  // the paths of created, to find one at once
    const Staged* stagedFor(const std::string& finalHost) const;  // the game file being rebuilt there, if any
};

}  // namespace qx
