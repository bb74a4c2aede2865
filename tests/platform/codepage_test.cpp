/*
 * Checks conversion between bytes and UTF-16 in both directions, for the built-in Windows-1252
 * page, for UTF-8 and for custom pages installed as the ANSI page. Two helpers make the usual pair
 * of calls, first for the size and then for the data, and turn a refused conversion into an empty
 * string. The installed page and the double-byte switch outlast a call, so a test that changes
 * them has to put them back before it ends.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sizes the output with a null buffer, then converts into exactly that much room. A refused input
// gives a size of 0 and skips the second call, so the result is empty and the comparison below
// still holds as 0 == 0. A caller that expects success must therefore compare the text.
std::u16string ToWide(UINT page, DWORD flags, const std::string& text, int32_t* answer = nullptr) {
    const auto length = static_cast<int32_t>(text.size());
    const int32_t needed = MultiByteToWideChar(page, flags, text.data(), length, nullptr, 0);
    std::u16string out(static_cast<size_t>(needed), u'\0');
    const int32_t written =
        needed == 0 ? 0 : MultiByteToWideChar(page, flags, text.data(), length, out.data(), needed);
    if (answer != nullptr) {
        *answer = written;
    }
    EXPECT_EQ(written, needed);
    return out;
}

// The reverse of ToWide. Both calls get the same default character and used flag, so they must
// agree on the size. Leave both null for CP_UTF8, where the conversion answers 0 if the flag is
// passed.
std::string ToNarrow(UINT page, DWORD flags, const std::u16string& text, BOOL* used = nullptr,
                     const char* defaultChar = nullptr) {
    const auto length = static_cast<int32_t>(text.size());
    const int32_t needed =
        WideCharToMultiByte(page, flags, text.data(), length, nullptr, 0, defaultChar, used);
    std::string out(static_cast<size_t>(needed), '\0');
    if (needed != 0) {
        EXPECT_EQ(WideCharToMultiByte(page, flags, text.data(), length, out.data(), needed,
                                      defaultChar, used),
                  needed);
    }
    return out;
}

// Installs a code page for one test and puts Windows-1252 back after it.
class ScopedCodePage {
public:
    // The setter hands back the page it replaced, and the destructor reinstalls that one. The page
    // is not owned here and must outlive this object.
    explicit ScopedCodePage(const CodePage* page) : m_previous(SetAnsiCodePage(page)) {}
    ~ScopedCodePage() { SetAnsiCodePage(m_previous); }

private:
    const CodePage* m_previous;
};

TEST(CodePage, AnsiPageIsWindows1252) {
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_FALSE(IsDBCSLeadByte(0x81));
    EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED), 0);
}

TEST(CodePage, Windows1252BytesToUnicode) {
    struct Case {
        unsigned char byte;
        char16_t unit;
    };
    // Byte 0x81 has no printable character in this page, yet it converts to the control code of
    // the same value even with the error flag set.
    const Case cases[] = {{'A', u'A'},    {0x80, 0x20AC}, {0x81, 0x0081},
                          {0x8A, 0x0160}, {0x92, 0x2019}, {0x9F, 0x0178},
                          {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
    for (const Case& c : cases) {
        const std::string text(1, static_cast<char>(c.byte));
        EXPECT_EQ(ToWide(CP_ACP, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS, text),
                  std::u16string(1, c.unit))
            << "byte " << int{c.byte};
        // Starts as TRUE so that the check after the conversion proves the call cleared it.
        BOOL used = TRUE;
        EXPECT_EQ(ToNarrow(1252, WC_NO_BEST_FIT_CHARS, std::u16string(1, c.unit), &used), text);
        EXPECT_FALSE(used);
    }
}

TEST(CodePage, TerminatorAndSizeQuery) {
    char16_t wide[8] = {};
    // Length -1 means up to and including the terminator, so two letters and the zero make 3. An
    // explicit length of 0 is an error instead.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", -1, wide, 8), 3);
    EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"ab\0", 3));
    // Too small an output fails.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", -1, wide, 2), 0);
    // Bad arguments.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", 0, wide, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 2, wide, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", 2, nullptr, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(437, 0, "ab", 2, wide, 8), 0);

    char narrow[8] = {};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"xy", -1, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"xy", -1, narrow, 8, nullptr, nullptr), 3);
    EXPECT_STREQ(narrow, "xy");
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"xy", -1, narrow, 2, nullptr, nullptr), 0);
}

TEST(CodePage, UnmappableUnitsUseBestFitThenDefault) {
    struct Case {
        char16_t unit;
        DWORD flags;
        const char* defaultChar;
        std::string expected;
        bool usedDefault;
    };
    // The last row passes the address of this one char, with no terminator behind it, so a single
    // byte is all that may be read.
    const char star = '*';
    const Case cases[] = {
        {0x0100, 0, nullptr, "A", false},                    // best fit of A with macron
        {0xFF21, 0, nullptr, "A", false},                    // full-width A
        {0x0100, WC_NO_BEST_FIT_CHARS, nullptr, "?", true},  // no best fit: default
        {0x4E00, 0, nullptr, "?", true},                     // nothing fits
        {0x4E00, WC_DEFAULTCHAR | WC_COMPOSITECHECK, &star, "*", true},
    };
    for (const Case& c : cases) {
        BOOL used = FALSE;
        EXPECT_EQ(ToNarrow(CP_ACP, c.flags, std::u16string(1, c.unit), &used, c.defaultChar),
                  c.expected)
            << "unit " << int{c.unit};
        EXPECT_EQ(used != FALSE, c.usedDefault) << "unit " << int{c.unit};
    }
    // A surrogate pair is one character: one default.
    BOOL used = FALSE;
    EXPECT_EQ(ToNarrow(CP_ACP, 0, u"a\U0001F600b", &used), "a?b");
    EXPECT_TRUE(used);
}

TEST(CodePage, Utf8BothWays) {
    const std::u16string wide = u"a\u00E9\u20AC\U0001F600";
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(ToNarrow(CP_UTF8, 0, wide), utf8);
    EXPECT_EQ(ToWide(CP_UTF8, 0, utf8), wide);
    // Invalid input: replaced, or refused with the error flag.
    EXPECT_EQ(ToWide(CP_UTF8, 0, "a\xC3"), u"a\uFFFD");
    // Starts at -1, so the 0 checked below must have been stored by ToWide.
    int32_t answer = -1;
    EXPECT_EQ(ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3", &answer), u"");
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC0\x80"), u"");  // overlong
    // A lone surrogate has no UTF-8 form, so it becomes U+FFFD, whose encoding is these three
    // bytes. With the error flag the same input is refused.
    EXPECT_EQ(ToNarrow(CP_UTF8, 0, std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
    EXPECT_EQ(ToNarrow(CP_UTF8, WC_ERR_INVALID_CHARS, std::u16string(1, char16_t{0xD800})), "");
    // UTF-8 takes no default character.
    BOOL used = FALSE;
    char out[4];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 4, nullptr, &used), 0);
}

TEST(CodePage, InstalledPageWithUnconvertibleByte) {
    // Declared before the scoped object, so it is destroyed after it: the earlier page is back in
    // place before this one goes away.
    CustomCodePage page(50001);
    page.RemoveByte(0xE9);
    page.SetUnicodeDefaultChar(0);  // an unconvertible byte fails the conversion
    const ScopedCodePage scoped(&page);
    EXPECT_EQ(GetACP(), 50001u);
    char16_t unit = 0;
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "\xE9", 1, &unit, 1), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "e", 1, &unit, 1), 1);
    EXPECT_EQ(unit, u'e');
    // The page's own number and 1252 name different pages now.
    EXPECT_EQ(MultiByteToWideChar(50001, 0, "\xE9", 1, &unit, 1), 0);
    // 1252 still reaches the built-in page, where 0xE9 converts, while CP_ACP and 50001 reach the
    // custom one.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "\xE9", 1, &unit, 1), 1);
    BOOL used = FALSE;
    // Removing the byte works in this direction too: U+00E9 has no byte left and best fit is off,
    // so the default is used and reported.
    EXPECT_EQ(ToNarrow(CP_ACP, WC_NO_BEST_FIT_CHARS, u"\u00E9", &used), "?");
    EXPECT_TRUE(used);

    // With a stand-in character the byte converts unless the caller asks for errors.
    page.SetUnicodeDefaultChar(u'?');
    EXPECT_EQ(ToWide(CP_ACP, 0, "x\xE9"), u"x?");
    EXPECT_EQ(ToWide(CP_ACP, MB_ERR_INVALID_CHARS, "x\xE9"), u"");
}

TEST(CodePage, InstalledDoubleBytePage) {
    CustomCodePage page(50002);
    page.AddDoubleByte(0x81, 0x40, 0x3000);
    const ScopedCodePage scoped(&page);
    // ScopedCodePage covers the page alone. This switch needs its own restore, which is the last
    // step of the test.
    const bool previous = SetDbcsEnabled(true);
    EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED), 1);
    EXPECT_TRUE(IsDBCSLeadByte(0x81));
    EXPECT_FALSE(IsDBCSLeadByte(0x41));
    // Four bytes give three units, because 0x81 0x40 is read as one character.
    EXPECT_EQ(ToWide(CP_ACP, 0, "a\x81\x40z"), u"a\u3000z");
    EXPECT_EQ(ToNarrow(CP_ACP, 0, u"a\u3000z"), "a\x81\x40z");
    // A lead byte never takes the terminator as its trail byte.
    char16_t wide[4] = {};
    // The lone lead byte still yields one unit, so 'a', that unit and the zero make 3. The zero
    // must therefore sit at index 2.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\x81", -1, wide, 4), 3);
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[2], u'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\x81", -1, wide, 4), 0);
    SetDbcsEnabled(previous);
}

TEST(CodePage, NullRestoresWindows1252) {
    CustomCodePage page(50003);
    const CodePage* previous = SetAnsiCodePage(&page);
    // Null selects the built-in page, and the answer is the page just removed.
    EXPECT_EQ(SetAnsiCodePage(nullptr), &page);
    EXPECT_EQ(GetACP(), 1252u);
    SetAnsiCodePage(previous);
}

}  // namespace
