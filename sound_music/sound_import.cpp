// Sound bank import: the list and the WAV files beside it become a bank again. WAV files are read as
// sound editors save them (any chunk order, 8 to 32 bits or float, any rate, channels mixed). The bank
// is built in memory and replaces the older file only when the run ends normally, so a refused line
// or WAV file leaves the older bank as it was.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "codecs/wav.h"
#include "platform/failure.h"
#include "run/file_errors.h"
#include "run/le.h"
#include "run/state.h"
#include "run/text.h"
#include "sound_music/sound_bank.h"

namespace qx {

namespace {

inline constexpr int kReferenceSlot = 4;
inline constexpr int kWavSlot = 3;
inline constexpr int64_t kReferenceRecords = 32;  // the records of the reference that are searched
inline constexpr int64_t kFallbackRecord = 14;    // sound 15, counted from 1
inline constexpr int64_t kShiftFrom = 15;         // counted lines from here on ...
inline constexpr int32_t kLaterShift = 346;       // ... point this much lower into the reference

// An entry line's name: from the first "<" to the first ">" after it. Nothing when there is none.
std::optional<std::string> lineName(const std::string& line) {
    const size_t open = line.find('<');
    if (open == std::string::npos) return std::nullopt;
    const size_t close = line.find('>', open + 1);
    if (close == std::string::npos) return std::nullopt;
    return line.substr(open + 1, close - open - 1);
}

Bytes paddedName(const std::string& name) {
    Bytes b(name.begin(), name.end());
    b.resize(kSoundNameSize, 0);
    return b;
}

// The table of a bank already on disk: its records, the first `limit` at most.
struct BankTable {
    bool found = false;
    Bytes records;     // whole records only
    Bytes firstBytes;  // the reference's first 576 bytes from its table offset, zeros past its end
};

BankTable readTable(RunState& st, const std::string& name, int64_t limit) {
    BankTable t;
    if (!st.hasContent(name)) return t;
    t.found = true;
    st.openExisting(kReferenceSlot, name);
    ByteFile& f = st.slot(kReferenceSlot);
    const int64_t length = f.length();
    const int64_t table = f.u32At(length - kSoundTableOffsetSize);
    const int64_t count =
        table <= length - kSoundTableOffsetSize ? std::min(limit, (length - kSoundTableOffsetSize - table) / kSoundEntrySize) : 0;
    t.records = f.read(table, count * kSoundEntrySize);
    t.firstBytes = f.read(table, kReferenceRecords * kSoundEntrySize);
    st.close(kReferenceSlot);
    return t;
}

// The record whose name is these 12 bytes, compared at record starts only.
const uint8_t* findRecord(const Bytes& records, const Bytes& name) {
    for (size_t at = 0; at + kSoundEntrySize <= records.size(); at += kSoundEntrySize)
        if (std::equal(name.begin(), name.end(), records.begin() + static_cast<std::ptrdiff_t>(at))) return records.data() + at;
    return nullptr;
}

struct ListLine {
    size_t number;  // 1-based line number in the list
    std::string text;
};

[[noreturn]] void refuseLine(RunState& st, const ListLine& l, const std::string& why) {
    stopConversion(st, OpenFiles::Drop,
                   {"Line" + Console::number(static_cast<double>(l.number)) + "of " + kSoundListName + ": " + why});
}

[[noreturn]] void refuseWav(RunState& st, const std::string& wavName, const std::string& why) {
    stopConversion(st, OpenFiles::Drop, {wavName + " " + why});
}

// The samples of SOUNDk.WAV at 11025 per second.
Bytes wavSamples(RunState& st, int64_t k) {
    const std::string name = soundWavName(k), path = st.WorkDir + name;
    if (!st.hasContent(path)) {
        st.FileName = path;
        reportFileError(st, FileError::DoesNotExist, ReportedName::FileName);
    }
    st.openExisting(kWavSlot, path);
    ByteFile& wav = st.slot(kWavSlot);
    const WavLayout layout = readWavLayout(wav);
    if (layout.problem == WavProblem::NotPcm) refuseWav(st, name, "is not a PCM WAV file!");
    if (layout.problem == WavProblem::NoData) refuseWav(st, name, "has no sound data!");
    if (layout.problem == WavProblem::CutShort)
        refuseWav(st, name,
                  "is cut short: its sound data claims " + std::to_string(layout.dataClaimed) + " bytes, the file holds " +
                      std::to_string(layout.dataLength) + "!");
    if (bankSampleCount(layout) > kSoundMaxLength)
        refuseWav(st, name, "is too long! A sound holds at most 65535 samples (5.9 seconds).");
    Bytes samples = toBankSamples(wav, layout);
    st.close(kWavSlot);
    return samples;
}

// The plain file name on the list's first line: byte-order mark and blanks around it dropped.
std::string bankName(RunState& st, const std::vector<std::string>& lines) {
    std::string name = lines.empty() ? std::string() : lines.front();
    if (name.rfind("\xEF\xBB\xBF", 0) == 0) name.erase(0, 3);
    name = upperCase(trimBlanks(name));  // a DOS name, as every file the program writes
    if (!isLocalName(name) || !isSoundBankName(name)) {
        stopConversion(st, OpenFiles::Drop,
                       {std::string("The first line of ") + kSoundListName + " must name the sound bank to build, such as " +
                        kSoundReferenceName + "!"});
    }
    return name;
}

// An entry whose samples come from SOUNDk.WAV, appended to the bank made so far (its header and the
// samples gathered before).
SoundEntry wavEntry(RunState& st, const ListLine& line, const Bytes& name, int64_t k, Bytes& samples) {
    const Bytes wav = wavSamples(st, k);
    const int64_t at = static_cast<int64_t>(samples.size());  // the header included
    if (at > INT32_MAX) refuseLine(st, line, "the bank would grow beyond 2 GB!");
    samples.insert(samples.end(), wav.begin(), wav.end());
    return SoundEntry{name, static_cast<int32_t>(at), static_cast<uint16_t>(wav.size())};
}

// Rebuilding SOUNDS.000 itself: the older file's entry of that name, which must keep no samples there.
SoundEntry copiedEntry(RunState& st, const ListLine& line, const BankTable& older, const Bytes& name, const std::string& text) {
    const uint8_t* record = findRecord(older.records, name);
    if (!record) refuseLine(st, line, std::string(kSoundReferenceName) + " has no sound " + text + " to copy!");
    const SoundEntry e = soundEntryFrom(record);
    if (e.offset >= 0)
        refuseLine(st, line,
                   "the sound " + text + " has its samples in " + kSoundReferenceName +
                       ", so it needs its WAV file and a * on its line!");
    return e;
}

// An entry that points into the reference: the negated offset of the reference's entry of that name
// (346 less from the 16th counted line on), and its length. A name the reference lacks is matched to
// sound 15 after the user has seen it.
SoundEntry referencedEntry(RunState& st, const BankTable& reference, const Bytes& name, int64_t k) {
    const uint8_t* found = findRecord(reference.records, name);
    if (!found) {
        st.con.line("I cannot find a reference for sound" + std::string(name.begin(), name.end()));
        st.con.ask("I am therefore matching it to sound 15.");
        found = reference.firstBytes.data() + kFallbackRecord * kSoundEntrySize;
    }
    const int64_t offset =
        -static_cast<int64_t>(static_cast<int32_t>(getU32(found + kSoundOffsetField))) - (k >= kShiftFrom ? kLaterShift : 0);
    return SoundEntry{name, static_cast<int32_t>(offset),
                      getU16(found + kSoundLengthField)};  // the offset wraps as a 32-bit field
}

}  // namespace

void importSoundBank(RunState& st) {
    st.con.line("Importing sounds...");
    st.closeAll();
    const std::string listPath = st.WorkDir + kSoundListName;
    if (!st.openExisting(kGameSlot, listPath)) failConversion("no sound list");
    const std::vector<std::string> lines = listLines(st.slot(kGameSlot).read(0, st.slot(kGameSlot).length()));
    st.close(kGameSlot);

    const std::string bankFile = bankName(st, lines);
    const bool rebuildingReference = bankFile == kSoundReferenceName;
    BankTable reference;
    if (rebuildingReference) {
        reference = readTable(st, bankFile, INT64_MAX);  // the older bank, for entries that keep no samples
    } else {
        reference = readTable(st, kSoundReferenceName, kReferenceRecords);
        if (!reference.found) {
            stopConversion(st, OpenFiles::Drop, {"I require SOUNDS.000 to use as a sound reference! Please place it in"},
                           "my directory!");
        }
    }

    // The bank is made in one piece: its header, the samples as they come, then the table. Room for
    // the longest sounds (of up to 1024 of them) is taken at once, memory being used only as it is
    // written, so the samples are not moved as they grow.
    Bytes samples = {'s', 'f', 'x', kSoundHeaderEnd}, table;
    const auto withWav =
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find('*') != std::string::npos; });
    samples.reserve(static_cast<size_t>(kSoundHeaderSize + std::min<int64_t>(withWav, 1024) * kSoundMaxLength));
    int64_t k = 0;
    for (size_t n = 1; n < lines.size(); ++n) {
        const ListLine line{n + 1, upperCase(lines[n])};
        if (line.text.size() < 10) continue;
        const std::optional<std::string> entryName = lineName(line.text);
        if (!entryName) continue;
        if (static_cast<int64_t>(entryName->size()) > kSoundNameSize)
            refuseLine(st, line, "the name " + *entryName + " is longer than 12 characters!");
        const Bytes name = paddedName(*entryName);
        const SoundEntry e = line.text.find('*') != std::string::npos ? wavEntry(st, line, name, k, samples)
                             : rebuildingReference                    ? copiedEntry(st, line, reference, name, *entryName)
                                                                      : referencedEntry(st, reference, name, k);
        const Bytes record = soundEntryBytes(e);
        table.insert(table.end(), record.begin(), record.end());
        ++k;
    }

    Bytes& bank = samples;
    const int64_t tableAt = static_cast<int64_t>(bank.size());
    bank.insert(bank.end(), table.begin(), table.end());
    appendU32(bank, static_cast<uint32_t>(tableAt));
    st.createGameOutput(bankFile, kOutSlot).write(0, bank);
    st.closeAll();
}

}  // namespace qx
