// Number items, prompts and the line reader's rules.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <vector>

#include "run/console.h"

namespace {

// A value that is not negative has a blank where the minus sign would stand, and each item ends in
// a blank. A fraction below one loses its leading zero, so 0.25 becomes " .25 ".
struct NumberCase {
    double value;
    const char* item;
};

TEST(ConsoleNumber, ItemsHaveTheirBlanks) {
    for (NumberCase c : {NumberCase{60, " 60 "}, NumberCase{-5, "-5 "}, NumberCase{0, " 0 "}, NumberCase{231, " 231 "},
                         NumberCase{1.5, " 1.5 "}, NumberCase{0.25, " .25 "}, NumberCase{16777216, " 16777216 "}})
        EXPECT_EQ(qx::Console::number(c.value), c.item) << c.value;
    // Unlike number(), decimal() puts no blank after the digits.
    EXPECT_EQ(qx::Console::decimal(12), " 12");
}

struct AnswerCase {
    const char* typed;
    const char* answer;
    // How many typed lines are refused before one is taken; each adds a redo message and a new
    // prompt to the expected output.
    int redos;
};

TEST(ConsoleAsk, TrimsUnquotesAndRedoesOnCommas) {
    // A comma outside quotes refuses the whole line, so "a,b" is dropped and "ok" answers. Inside
    // quotes it is part of the answer. The end of input gives an empty answer without a redo.
    for (AnswerCase c : {AnswerCase{"  abc  \n", "abc", 0}, AnswerCase{"\"a, b\"\n", "a, b", 0}, AnswerCase{"a,b\nok\n", "ok", 1},
                         AnswerCase{"\r\n", "", 0}, AnswerCase{"", "", 0}, AnswerCase{"x\r\n", "x", 0}}) {
        std::istringstream in(c.typed);
        std::ostringstream out;
        qx::ConsoleIo io{&in, &out, false};
        qx::Console con(io);
        EXPECT_EQ(con.ask("Name"), c.answer) << c.typed;
        std::string expected = "Name? ";
        for (int i = 0; i < c.redos; ++i) expected += "Redo from start\r\nName? ";
        EXPECT_EQ(out.str(), expected) << c.typed;
    }
}

TEST(ConsoleAsk, NumbersRedoUntilTheyParse) {
    // "one" does not parse and costs a redo, then " 2.5e1 " gives 25. The empty line and the end
    // of input both give 0, so three calls show four prompts.
    std::istringstream in("one\n 2.5e1 \n\n");
    std::ostringstream out;
    qx::ConsoleIo io{&in, &out, false};
    qx::Console con(io);
    EXPECT_EQ(con.askNumber("N"), 25);
    EXPECT_EQ(con.askNumber("N"), 0);  // an empty answer
    EXPECT_EQ(con.askNumber("N"), 0);  // the end of input
    EXPECT_TRUE(con.inputEnded());
    EXPECT_EQ(out.str(), "N? Redo from start\r\nN? N? N? ");
}

// A keyboard that notes what the screen showed each time a line was asked for.
class WatchedKeyboard : public std::streambuf {
public:
    // The screen is held by reference so that each read sees its text at that moment; it must
    // outlive the keyboard.
    WatchedKeyboard(const std::ostringstream& screen, std::string typed) : screen_(screen), typed_(std::move(typed)) {}
    // One entry for each line handed over. A read at the end of the typed text returns before
    // anything is noted.
    std::vector<std::string> shownAtRead;

protected:
    // The stream calls this when its get area is used up. Handing over a single line each time
    // makes the next question call it again, which is what gives one note per line.
    int_type underflow() override {
        if (at_ >= typed_.size()) return traits_type::eof();
        shownAtRead.push_back(screen_.str());
        // The typed text must end in a line feed: without one, find() gives npos and adding 1
        // wraps to 0. For "y\n7\n" the ends are 2 and 4.
        const size_t end = typed_.find('\n', at_) + 1;
        line_ = typed_.substr(at_, end - at_);
        at_ = end;
        // The get area points into line_, so the line has to be a member that stays unchanged
        // until the next call.
        setg(line_.data(), line_.data(), line_.data() + line_.size());
        return traits_type::to_int_type(line_[0]);
    }

private:
    const std::ostringstream& screen_;
    std::string typed_, line_;
    size_t at_ = 0;
};

TEST(ConsoleOutput, EverythingIsShownBeforeEachPromptReadsAndAtTheEnd) {
    std::ostringstream out;
    WatchedKeyboard keys(out, "y\n7\n");
    std::istream in(&keys);
    qx::ConsoleIo io{&in, &out, false};
    {
        // The inner scope destroys the console before the last check, which needs its destructor
        // to have written "last words".
        qx::Console con(io);
        con.line("Exporting...");
        con.print("no line end ");
        EXPECT_EQ(con.ask("Continue"), "y");
        for (int i = 0; i < 3000; ++i) con.line("Drawing tile" + qx::Console::number(i));
        EXPECT_EQ(con.askNumber("Choice"), 7);
        con.line("last words");
    }
    // The checks below index the notes, so a wrong count has to stop the test here.
    ASSERT_EQ(keys.shownAtRead.size(), 2u);
    EXPECT_EQ(keys.shownAtRead[0], "Exporting...\r\nno line end Continue? ");
    EXPECT_TRUE(keys.shownAtRead[1].ends_with("Drawing tile 2999 \r\nChoice? "));
    EXPECT_TRUE(out.str().ends_with("Choice? last words\r\n")) << "the end of the console writes what is left";
}

TEST(ConsoleOutput, ClearingATerminalKeepsTheOrderOfTheLines) {
    std::ostringstream out;
    // No question is asked in this test, so the input can be null.
    qx::ConsoleIo io{nullptr, &out, true};
    {
        qx::Console con(io);
        con.line("before");
        con.clearScreen();
        con.line("after");
    }
    // The escape codes erase the display and send the cursor home. They must come between the two
    // lines, or clearing would wipe "after" or leave "before" on the screen.
    EXPECT_EQ(out.str(), "before\r\n\x1b[2J\x1b[Hafter\r\n");
}

}  // namespace

namespace {

// A batch job ends as skipped at a question its answers did not reach; a pause at the end of input,
// or a question answered by an empty line, is no such question.
TEST(ConsoleAsk, TheFirstQuestionThatFindsTheInputEndedIsNoted) {
    struct Case {
        const char* typed;
        const char* unanswered;
    };
    // Each question uses up one line. With "\n" the empty line answers First, Second finds the
    // input ended and is noted, and Third does not replace it. Three lines answer all three, so
    // nothing is noted.
    for (Case c : {Case{"", "First"}, Case{"\n", "Second"}, Case{"\n\n", "Third"}, Case{"\n\n\n", ""}, Case{"1\n", "Second"}}) {
        std::istringstream in(c.typed);
        std::ostringstream out;
        qx::ConsoleIo io{&in, &out, false};
        qx::Console con(io);
        con.askNumber("First");
        con.ask("Second");
        con.ask("Third");
        EXPECT_EQ(con.unansweredQuestion(), c.unanswered) << c.typed;
    }
    std::istringstream in("");
    std::ostringstream out;
    qx::ConsoleIo io{&in, &out, false};
    qx::Console con(io);
    // A ProgramEnd from the pause is caught here so that the check below still runs.
    try {
        con.pauseThenEnd("Done", qx::kEndError);
    } catch (const qx::ProgramEnd&) {
    }
    EXPECT_EQ(con.unansweredQuestion(), "");
}

}  // namespace
