#pragma once
// Console conventions: exact bytes (CR LF line ends), number items, prompts that end in "? " and the
// line reader's rules, and the ways a run ends.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console_io.h"

namespace qx {

inline constexpr int kEndNormal = 0;  // exit status of a normal end
inline constexpr int kEndError = 1;   // exit status of an end through an error report
inline constexpr int kEndUsage = 2;   // exit status of a command line the program does not take

// Thrown to end the program; caught in one place, where files are closed and outputs settled.
struct ProgramEnd {
    int status;
};
[[noreturn]] inline void endProgram(int status) { throw ProgramEnd{status}; }

class Console {
public:
    explicit Console(ConsoleIo& io) : io_(io) {}
    ~Console() { flush(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Output is gathered and written before each prompt reads, before a clear on a terminal, when
    // much has gathered, and at the end of the run.
    void print(std::string_view bytes) {
        pending_ += bytes;
        if (pending_.size() >= kGathered) flush();
    }
    void line(std::string_view text = {}) {
        pending_ += text;
        print("\r\n");
    }
    void clearScreen() {
        if (io_.terminal) flush();
        io_.clearScreen();
    }
    void flush() {
        if (pending_.empty()) return;
        io_.write(pending_);
        pending_.clear();
    }

    // A text answer: the prompt text and "? ", one line, blanks trimmed, quotes removed. At the end
    // of input the answer is empty.
    std::string ask(std::string_view prompt);
    // A numeric answer; an empty answer is 0.
    double askNumber(std::string_view prompt);
    // The same, with an empty answer (or the end of input) as nothing: for a question whose empty
    // answer keeps what there is.
    std::optional<double> askNumberOrNone(std::string_view prompt);
    bool inputEnded() const { return inputEnded_; }
    // The first question (ask or askNumber, not a pause) that found the input ended: a question
    // nobody answered. Empty when every question had its answer.
    const std::string& unansweredQuestion() const { return unanswered_; }

    // Show the prompt, read one line, end the program with the given status.
    [[noreturn]] void pauseThenEnd(std::string_view prompt, int status);
    // Called with the status before the last pause of a run shows its prompt.
    void beforeEndPause(std::function<void(int)> settle) { beforeEndPause_ = std::move(settle); }

    // " 60 ", "-5 ": a number item as messages and text lists show it.
    static std::string number(double v);
    // " 60", "-5": the decimal text of a number (leading blank or minus, no trailing blank).
    static std::string decimal(double v);

private:
    std::string readAnswer(std::string_view prompt);
    std::string readQuestion(std::string_view prompt);  // readAnswer, noting a question left unanswered
    static constexpr size_t kGathered = 1 << 14;
    ConsoleIo& io_;
    std::string pending_;
    bool inputEnded_ = false;
    std::string unanswered_;
    std::function<void(int)> beforeEndPause_;
};

}  // namespace qx
