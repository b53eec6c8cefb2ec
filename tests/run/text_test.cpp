// Rounding, and the rules for reading the program's text lists.
#include "run/text.h"

#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

TEST(TextRounding, HalvesGoToEven) {
    EXPECT_EQ(qx::roundHalfEven(2.5), 2);
    EXPECT_EQ(qx::roundHalfEven(3.5), 4);
    EXPECT_EQ(qx::roundHalfEven(-1.5), -2);
    EXPECT_EQ(qx::roundHalfEven(7.49), 7);
}

struct ListNumberCase {
    const char* name;
    const char* text;
    float value;
};

class ListNumber : public testing::TestWithParam<ListNumberCase> {};

TEST_P(ListNumber, ReadsTheLeadingNumber) { EXPECT_EQ(qx::listNumber(GetParam().text), GetParam().value); }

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
    EXPECT_FALSE(qx::roundedListValue(1e12f).has_value());
}

TEST(ListLines, SplitsAtEveryKindOfLineEnd) {
    const std::vector<std::string> expected = {"one", "two", "", "three", "four"};
    EXPECT_EQ(qx::listLines(qxtest::text("one\r\ntwo\n\nthree\rfour")), expected);
    EXPECT_EQ(qx::listLines(qxtest::text("")), std::vector<std::string>{});
    EXPECT_EQ(qx::listLines(qxtest::text("last\r\n")), std::vector<std::string>{"last"});
}

}  // namespace
