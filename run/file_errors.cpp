/*
 * Turns failures into messages and ends the run with the error status. Each report writes its
 * lines to the console and leaves through pauseThenEnd, whose exception unwinds to the program's
 * end, so nothing after a report runs. Only checkOutputBound can return, when the planned output
 * is within its limits.
 */
#include "run/file_errors.h"

#include "run/state.h"

namespace qx {

void stopConversion(RunState& st, OpenFiles files, std::initializer_list<std::string_view> lines, std::string_view prompt) {
    // Close must come before the pause, which never returns here; with Drop the files are still
    // open when ProgramEnd is thrown.
    if (files == OpenFiles::Close) st.closeAll();
    for (std::string_view text : lines) st.con.line(text);
    st.con.pauseThenEnd(prompt, kEndError);
}

void reportFileError(RunState& st, FileError error, ReportedName name) {
    // Changes the run's state, not just the message: InputPath stays replaced for whatever reads
    // it during the end.
    if (name == ReportedName::FileName) st.InputPath = st.FileName;
    st.con.line("File error!");
    st.con.print("File " + st.InputPath);
    switch (error) {
    case FileError::DoesNotExist:
        st.con.line(" does not exist!");
        st.closeAll();  // the existence test never creates a file, so there is none to remove
        break;
    case FileError::TooShort: st.con.line(" is too short and may be wrong type!"); break;
    case FileError::TooLong: st.con.line(" is too long and may be wrong type!"); break;
    case FileError::SpriteWidth: st.con.line("Sprite bitmap width not divisible by 4!"); break;
    case FileError::MenuBitmapSize: {
        // The length is taken before closeAll below, while the slot is still open; with no file in
        // the slot the report says 0.
        int64_t length = st.isOpen(kGameSlot) ? st.slot(kGameSlot).length() : 0;
        st.con.clearScreen();
        st.con.line("File " + st.FileName + " either doesn't exist or is the wrong size! (It is" +
                    Console::number(static_cast<double>(length)) + " bytes long)");
        st.con.line("These are the required sizes for bitmaps for the Menu:");
        st.con.line("Main Screens:      320x200, 256 color");
        st.con.line("Difficulty screen: 320x200, 256 color");
        st.con.line("Episode boxes:     134x110, 256 color");
        st.con.line();
        // The pause at the end adds "? " to this, so the user sees "Try again? "; the other cases
        // show only the "? ".
        st.con.print("Try again");
        st.closeAll();  // the menu file being rebuilt is discarded at the error end
        break;
    }
    }
    st.con.pauseThenEnd("", kEndError);
}

void reportMissingFile(RunState& st, const std::string& /*levelName*/, const std::string& missingName) {
    // The level being built is discarded at the error end; the older one stays.
    stopConversion(st, OpenFiles::Close, {"The file " + missingName + " does not exist!"}, "Please check and try again");
}

void checkOutputBound(RunState& st, int64_t inputLength, int64_t totalBytes, int64_t repeatedBytes) {
    // Both limits must hold, and reaching one exactly still passes. An input of 1000 bytes allows
    // 64000 repeated bytes, so 64001 is refused however small the total; an empty input allows
    // none.
    if (totalBytes <= kMaxOutputBytes && repeatedBytes <= kMaxRepeatFactor * inputLength) return;
    stopConversion(st, OpenFiles::Drop,
                   {"This file would make at least " + std::to_string(totalBytes) + " bytes of output from " +
                        std::to_string(inputLength) + "!",
                    "Nothing was written: a conversion may make at most 1 GiB, and at most 64 times its input's size "
                    "from data used more than once."});
}

// Leaves the files as they are and always ends with the error status, whatever the kind. A missing
// directory is reported like any other unknown failure, so the detail line is what tells them
// apart.
void onRunError(RunState& st, const RunError& error) {
    switch (error.kind()) {
    case FailureKind::BadName: st.con.line("Bad file name/number!"); break;
    case FailureKind::NameTooLong:
        st.con.line("Tried to open a file with a name that was too long!");
        st.con.line("Please keep your filenames less than 12 characters long, including extension");
        break;
    case FailureKind::MissingDirectory:
    case FailureKind::Other:
        st.con.line("Unknown error! Operation terminated.");
        // What failed: the operation, the file and the system's reason for a host failure.
        if (std::string detail = error.what(); !detail.empty()) {
            // Only ASCII a to z is raised, by the fixed distance of 32 to its capital; other first
            // bytes, such as part of a UTF-8 character, stay as they are.
            if (detail[0] >= 'a' && detail[0] <= 'z') detail[0] = static_cast<char>(detail[0] - 32);
            st.con.line(detail);
        }
        break;
    }
    st.con.pauseThenEnd("", kEndError);
}

}  // namespace qx
