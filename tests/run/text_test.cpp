// Rounding, and the rules for reading the program's text lists.
#include "run/text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/failure.h"
#include "tests/support/harness.h"

namespace {

TEST(TextRounding, HalvesGoToEven) {
    // An exact half goes to the even neighbour, so 2.5 goes down and 3.5 goes up. Any other value
    // goes to the nearest integer, as 7.49 shows.
    EXPECT_EQ(qx::roundHalfEven(2.5), 2);
    EXPECT_EQ(qx::roundHalfEven(3.5), 4);
    EXPECT_EQ(qx::roundHalfEven(-1.5), -2);
    EXPECT_EQ(qx::roundHalfEven(7.49), 7);
}

TEST(TextRounding, ToInt32RefusesWhatDoesNotFit) {
    EXPECT_EQ(qx::roundToInt32(2.5), 2);
    // The range applies to the rounded value: -2147483648.4 is below the smallest int32 but rounds
    // to it. That value is written as a subtraction because 2147483648 does not fit an int before
    // the minus sign is applied.
    EXPECT_EQ(qx::roundToInt32(-2147483648.4), -2147483647 - 1);
    EXPECT_EQ(qx::roundToInt32(2147483647.0), 2147483647);
    // This half lies between 2147483647 and 2147483648. The even one is the second, which is one
    // too large.
    EXPECT_THROW(qx::roundToInt32(2147483647.5), qx::RunError);
    EXPECT_THROW(qx::roundToInt32(3e9), qx::RunError);
    // NaN compares false with both bounds, so a check that only looks for values outside them
    // would let it through.
    EXPECT_THROW(qx::roundToInt32(std::nan("")), qx::RunError);
}

TEST(TextZeroPadded, PadsToTheWidthAndKeepsLongerNumbers) {
    EXPECT_EQ(qx::zeroPadded(7, 3), "007");
    EXPECT_EQ(qx::zeroPadded(120, 3), "120");
    // The width is a minimum: a longer number keeps all its digits.
    EXPECT_EQ(qx::zeroPadded(1000, 3), "1000");
    EXPECT_EQ(qx::zeroPadded(0, 2), "00");
}

struct ListNumberCase {
    const char* name;
    const char* text;
    float value;
};

class ListNumber : public testing::TestWithParam<ListNumberCase> {};

TEST_P(ListNumber, ReadsTheLeadingNumber) { EXPECT_EQ(qx::listNumber(GetParam().text), GetParam().value); }

// Blanks between digits are dropped, so " 1 2 3 :" reads as 123 and stops at the colon. An E
// without digits after it is left out. Text without a number gives 0, which a caller cannot tell
// from a written 0.
INSTANTIATE_TEST_SUITE_P(Cases, ListNumber,
                         testing::Values(ListNumberCase{"NumberItem", " 12 ", 12},
                                         ListNumberCase{"BlanksInside", " 1 2 3 :", 123}, ListNumberCase{"Negative", "-5 ", -5},
                                         ListNumberCase{"Point", " 2.5,", 2.5f}, ListNumberCase{"Exponent", "1E2 ", 100},
                                         ListNumberCase{"BareExponent", "7E", 7}, ListNumberCase{"NoNumber", "abc", 0},
                                         ListNumberCase{"Empty", "", 0}),
                         [](const testing::TestParamInfo<ListNumberCase>& p) { return std::string(p.param.name); });

TEST(ListValue, RoundsAndRefusesFarValues) {
    EXPECT_EQ(qx::roundedListValue(2.5f), 2);
    EXPECT_EQ(qx::roundedListValue(3.5f), 4);
    // A value out of range comes back as an empty optional, where roundToInt32 throws.
    EXPECT_FALSE(qx::roundedListValue(1e12f).has_value());
}

TEST(ListLines, SplitsAtEveryKindOfLineEnd) {
    // A CR LF pair is one line end, two LFs leave an empty line between them, and a CR alone also
    // ends a line.
    const std::vector<std::string> expected = {"one", "two", "", "three", "four"};
    EXPECT_EQ(qx::listLines(qxtest::text("one\r\ntwo\n\nthree\rfour")), expected);
    EXPECT_EQ(qx::listLines(qxtest::text("")), std::vector<std::string>{});
    // A line end closes its line without opening another, so there is no empty entry at the end.
    // Empty text has no lines at all.
    EXPECT_EQ(qx::listLines(qxtest::text("last\r\n")), std::vector<std::string>{"last"});
}

// Both name checks below use this type; the flag is the result expected from the one under test.
struct PlainNameCase {
    const char* name;
    const char* text;
    bool plain;
};

class PlainName : public testing::TestWithParam<PlainNameCase> {};

TEST_P(PlainName, TakesOnlyNamesInTheCurrentDirectory) { EXPECT_EQ(qx::isPlainName(GetParam().text), GetParam().plain); }

// Two dots in a row are refused even inside a name, and so is a blank. Device names are refused in
// either case and with an extension, as "lpt9.000" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainName,
    testing::Values(PlainNameCase{"GameFile", "SOUNDS.001", true}, PlainNameCase{"LowerCase", "blocks.003", true},
                    PlainNameCase{"DosPunctuation", "A!#$%&'()-@^_`{}~.X", true},
                    PlainNameCase{"HighBytes", "\x80\xE9T.000", true}, PlainNameCase{"Empty", "", false},
                    PlainNameCase{"Dot", ".", false}, PlainNameCase{"DotDot", "..", false},
                    PlainNameCase{"ParentInName", "A..B", false}, PlainNameCase{"Backslash", "..\\X.000", false},
                    PlainNameCase{"Slash", "DIR/X.000", false}, PlainNameCase{"Drive", "C:X.000", false},
                    PlainNameCase{"Blank", "MY FILE.000", false}, PlainNameCase{"ControlByte", "A\x01.000", false},
                    PlainNameCase{"Wildcard", "*.000", false}, PlainNameCase{"DeviceName", "CON", false},
                    PlainNameCase{"DeviceNameWithExtension", "lpt9.000", false}),
    [](const testing::TestParamInfo<PlainNameCase>& p) { return std::string(p.param.name); });

// The names an output may take in the current folder: what a dropped name, a list or a file gives.
class LocalName : public testing::TestWithParam<PlainNameCase> {};

// This check is wider than isPlainName: "SOUNDS 1.000" and "A..B" pass here and are refused there.
TEST_P(LocalName, TakesOnlyNamesOfTheCurrentFolder) { EXPECT_EQ(qx::isLocalName(GetParam().text), GetParam().plain); }

// A device name counts only as the whole part before the first dot, without blanks at its end. So
// "AUX .BMP" and "LPT9.A.B" are refused, while "CONSOLE.TXT" passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalName,
    testing::Values(PlainNameCase{"GameFile", "SOUNDS.001", true}, PlainNameCase{"Blanks", "SOUNDS 1.000", true},
                    PlainNameCase{"DotsInside", "A..B", true}, PlainNameCase{"HighBytes", "Jos\xC3\xA9", true},
                    PlainNameCase{"DeviceNameInside", "CONSOLE.TXT", true}, PlainNameCase{"Com0IsNoDevice", "COM0", true},
                    PlainNameCase{"Empty", "", false}, PlainNameCase{"Dot", ".", false}, PlainNameCase{"DotDot", "..", false},
                    PlainNameCase{"DotsOnly", "....", false}, PlainNameCase{"Backslash", "A\\B", false},
                    PlainNameCase{"Slash", "A/B", false}, PlainNameCase{"Drive", "C:", false},
                    PlainNameCase{"ControlByte", "FONT\x01", false}, PlainNameCase{"Delete", "A\x7F", false},
                    PlainNameCase{"Con", "CON", false}, PlainNameCase{"NulWithExtension", "nul.txt", false},
                    PlainNameCase{"AuxBlankBeforeDot", "AUX .BMP", false}, PlainNameCase{"Prn", "Prn.0FN", false},
                    PlainNameCase{"Com1", "COM1", false}, PlainNameCase{"Lpt9TwoExtensions", "LPT9.A.B", false}),
    [](const testing::TestParamInfo<PlainNameCase>& p) { return std::string(p.param.name); });

// The limit is inclusive: 255 characters pass and 256 do not.
TEST(LocalName, RefusesNamesLongerThanAnyHostTakes) {
    EXPECT_TRUE(qx::isLocalName(std::string(255, 'A')));
    EXPECT_FALSE(qx::isLocalName(std::string(256, 'A')));
}

// Each control byte, the tab and 0x7F among them, becomes one question mark, so the shown name
// keeps its length of five.
TEST(ShownName, ShowsControlBytesAsQuestionMarks) { EXPECT_EQ(qx::shownName("A\x01\tB\x7F"), "A??B?"); }

TEST(TrimBlanks, DropsBlanksAndTabsAroundOnly) {
    // The blank between A and B stays; text of blanks alone becomes empty.
    EXPECT_EQ(qx::trimBlanks(" \t A B \t"), "A B");
    EXPECT_EQ(qx::trimBlanks("  "), "");
}

}  // namespace
