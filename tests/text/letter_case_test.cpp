#include "text/letter_case.h"

#include <gtest/gtest.h>

namespace {

struct CaseRow {
    char16_t unit;
    bool lower;
};

// The same answers on both systems and in any process locale: Latin, Greek and Cyrillic
// letters beyond ASCII are classed too, not only 'a' to 'z'.
constexpr CaseRow kRows[] = {
    {u'a', true},
    {u'z', true},
    {u'A', false},
    {u'0', false},
    {u' ', false},
    {u'\u00DF', true},
    {u'\u00E9', true},
    {u'\u00C9', false},
    {u'\u03B1', true},
    {u'\u0391', false},
    {u'\u0436', true},
    {u'\u0416', false},
    {char16_t{0xD83D}, false},
    {char16_t{0xDE00}, false},
};

TEST(LetterCase, UnitsAreClassedByUnicode) {
    for (const CaseRow& row : kRows) {
        EXPECT_EQ(IsLowerCaseUnit(row.unit), row.lower) << "U+" << std::hex << +row.unit;
    }
}

TEST(LetterCase, StretchesAlternateBetweenLowerAndOther) {
    const std::vector<CaseStretch> stretches = SplitCaseStretches(u"ab\u00E9CD e");
    ASSERT_EQ(stretches.size(), 3u);
    EXPECT_TRUE(stretches[0].lowerCase);
    EXPECT_EQ(stretches[0].length, 3u);
    EXPECT_FALSE(stretches[1].lowerCase);
    EXPECT_EQ(stretches[1].length, 3u);
    EXPECT_TRUE(stretches[2].lowerCase);
    EXPECT_EQ(stretches[2].start, 6u);
    EXPECT_EQ(stretches[2].length, 1u);
}

}  // namespace
