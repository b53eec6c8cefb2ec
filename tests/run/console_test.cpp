// Number items, prompts and the line reader's rules.
#include <gtest/gtest.h>

#include "run/console.h"

namespace {

struct NumberCase {
    double value;
    const char* item;
};

TEST(ConsoleNumber, ItemsHaveTheirBlanks) {
    for (NumberCase c : {NumberCase{60, " 60 "}, NumberCase{-5, "-5 "}, NumberCase{0, " 0 "}, NumberCase{231, " 231 "},
                         NumberCase{1.5, " 1.5 "}, NumberCase{0.25, " .25 "}, NumberCase{16777216, " 16777216 "}})
        EXPECT_EQ(qx::Console::number(c.value), c.item) << c.value;
    EXPECT_EQ(qx::Console::decimal(12), " 12");
}

struct AnswerCase {
    const char* typed;
    const char* answer;
    int redos;
};

TEST(ConsoleAsk, TrimsUnquotesAndRedoesOnCommas) {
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

}  // namespace
