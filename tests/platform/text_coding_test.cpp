/*
 * Checks Widen and Narrow, which turn bytes into UTF-16 and back for a given code page. Two
 * table-driven tests convert whole texts and compare optional results, where nullopt means the
 * call refused the input or the page. The last test puts a custom ANSI page in place through
 * ScopedCodePage, a shared setting that has to be put back when the test ends.
 */
#include "platform/text_coding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

class ScopedCodePage {
public:
    // SetAnsiCodePage hands back the page it replaces; keeping that pointer is what lets the
    // destructor undo the swap.
    explicit ScopedCodePage(const CodePage* page) : m_previous(SetAnsiCodePage(page)) {}
    ~ScopedCodePage() { SetAnsiCodePage(m_previous); }

private:
    const CodePage* m_previous;
};

TEST(TextCoding, WidenWholeTexts) {
    struct Case {
        const char* name;
        std::string text;
        UINT codePage;
        DWORD flags;
        std::optional<std::u16string> wide;
    };
    const Case cases[] = {
        {"empty", "", CP_UTF8, 0, u""},
        {"empty, refusing flags", "", CP_UTF8, MB_ERR_INVALID_CHARS, u""},
        {"UTF-8 with a pair", "a\xC3\xA9\xF0\x9F\x98\x80", CP_UTF8, 0, u"a\u00E9\U0001F600"},
        {"zero bytes are text, not the end", "a\0b"s, CP_UTF8, 0, u"a\0b"s},
        {"malformed UTF-8 replaced", "a\xC0\xAF", CP_UTF8, 0, u"a\uFFFD\uFFFD"},
        {"malformed UTF-8 refused", "a\xC0\xAF", CP_UTF8, MB_ERR_INVALID_CHARS, std::nullopt},
        {"encoded surrogate refused", "\xED\xA0\x80", CP_UTF8, MB_ERR_INVALID_CHARS, std::nullopt},
        {"ANSI page", "\x80\xE9", CP_ACP, 0, u"\u20AC\u00E9"},
        {"page 1252 by number", "\x92", 1252, 0, u"\u2019"},
        {"unknown page", "a", 437, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing optionals keeps a refusal apart from an empty text: the empty cases expect a
        // value holding "", not nullopt.
        EXPECT_EQ(Widen(c.text, c.codePage, c.flags), c.wide);
    }
}

TEST(TextCoding, NarrowWholeTexts) {
    struct Case {
        const char* name;
        std::u16string text;
        UINT codePage;
        DWORD flags;
        std::optional<std::string> narrow;
    };
    const Case cases[] = {
        {"empty", u"", CP_UTF8, WC_ERR_INVALID_CHARS, ""},
        {"UTF-8 with a pair", u"a\u00E9\U0001F600", CP_UTF8, 0, "a\xC3\xA9\xF0\x9F\x98\x80"},
        {"zero units are text", u"a\0b"s, CP_UTF8, 0, "a\0b"s},
        {"lone surrogate replaced", u"a\xD800"s, CP_UTF8, 0, "a\xEF\xBF\xBD"},
        {"lone surrogate refused", u"a\xDC00"s, CP_UTF8, WC_ERR_INVALID_CHARS, std::nullopt},
        {"ANSI page", u"\u20AC\u00E9", CP_ACP, 0, "\x80\xE9"},
        {"default character", u"a\u4E00", CP_ACP, 0, "a?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Narrow(c.text, c.codePage, c.flags), c.narrow);
    }
}

TEST(TextCoding, DoubleBytePagesAndRefusedBytes) {
    CustomCodePage page(932);
    page.AddDoubleByte(0x88, 0xA0, u'\u4E9C');
    page.RemoveByte(0xE9);
    // Declared after page, so it is destroyed first and the old page is back before the custom one
    // goes away.
    const ScopedCodePage installed(&page);
    EXPECT_EQ(Widen("a\x88\xA0z", CP_ACP), u"a\u4E9Cz");
    EXPECT_EQ(Narrow(u"a\u4E9Cz", CP_THREAD_ACP), "a\x88\xA0z");
    // Byte 0xE9 was removed above: without flags it widens to a question mark, with
    // MB_ERR_INVALID_CHARS the whole call is refused.
    EXPECT_EQ(Widen("\xE9", CP_ACP), u"?");
    EXPECT_EQ(Widen("\xE9", CP_ACP, MB_ERR_INVALID_CHARS), std::nullopt);
}

}  // namespace
