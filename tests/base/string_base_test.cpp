/*
 * Checks how bounded strings cut, copy and own their text. AppendLimited works on a plain buffer,
 * StringBase on a heap buffer set up by Alloc, and String_256 on an inline buffer until Alloc
 * moves it to the heap. Capacities count the terminator, and text that is too long is mostly cut
 * to fit, not refused. Several tests run the same operation on both kinds of storage, because the
 * result must not depend on where the text lives.
 */
#include "base/string_base.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Alloc(n) gives a capacity of 2 * n + 2 in the cases checked here: 1 gives 4, 2 gives 6, 10 gives
// 22. The caller must choose n so that the text and its terminator fit, since memcpy does not
// check; "abcdef" needs 7 bytes and gets 10 with n = 4.
StringBase Make(const std::string& text, int32_t n) {
    StringBase s;
    s.Alloc(n);
    memcpy(s.Text(), text.c_str(), text.size() + 1);
    return s;
}

TEST(AppendLimited, CutsAtTheLimit) {
    struct Case {
        const char* text;
        const char* addition;
        int32_t limit;
        const char* expected;
    };
    // The text is cut only when the combined length exceeds the limit, and then to limit - 1
    // characters: 3 + 4 = 7 is over 6 and gives five, while 3 + 3 = 6 stays whole. The cut also
    // shortens text that was there before, as "abcdef" with limit 4 shows. A limit of zero or less
    // changes nothing.
    const Case cases[] = {
        {"abc", "defg", 6, "abcde"}, {"abc", "def", 6, "abcdef"}, {"abc", "", 6, "abc"},
        {"abc", "defg", 4, "abc"},   {"abcdef", "x", 4, "abc"},   {"", "abcdef", 4, "abc"},
        {"abc", "defg", 0, "abc"},   {"abc", "defg", -3, "abc"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        strcpy(buffer, c.text);
        // The work is done in place, and the returned pointer is the buffer passed in.
        EXPECT_EQ(AppendLimited(buffer, c.addition, c.limit), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.text << " + " << c.addition << " / " << c.limit;
    }
    EXPECT_EQ(AppendLimited(nullptr, "x", 4), nullptr);
    char buffer[8] = "ab";
    EXPECT_STREQ(AppendLimited(buffer, nullptr, 4), "ab");
}

TEST(StringBase, RemoveClampsStartAndCount) {
    struct Case {
        int32_t start;
        int32_t count;
        const char* expected;
    };
    // A negative start counts as 0, so {-4, 2} removes "ab". A count past the end stops at the
    // end: {2, 10} removes four characters. A negative count, or a start at or after the end,
    // removes nothing.
    const Case cases[] = {
        {0, 3, "def"},    {2, 10, "ab"},     {2, 2, "abef"},  {0, 6, ""},        {0, 0, "abcdef"},
        {6, 3, "abcdef"}, {10, 2, "abcdef"}, {-4, 2, "cdef"}, {3, -1, "abcdef"}, {5, 1, "abcde"},
    };
    for (const Case& c : cases) {
        String_256 s("abcdef");
        s.Remove(c.start, c.count);
        EXPECT_STREQ(s.Text(), c.expected) << c.start << ", " << c.count;
        StringBase heap = Make("abcdef", 4);
        heap.Remove(c.start, c.count);
        EXPECT_STREQ(heap.Text(), c.expected) << c.start << ", " << c.count;
    }
}

TEST(StringBase, LeftAndRightAreBoundedByTheDestination) {
    const String_256 source("abcdef");
    struct Case {
        int32_t n;
        const char* left;
        const char* right;
    };
    const Case cases[] = {{0, "", ""},
                          {2, "ab", "ef"},
                          {6, "abcdef", "abcdef"},
                          {9, "abcdef", "abcdef"},
                          {-1, "", ""}};
    for (const Case& c : cases) {
        // The old text "zz" shows that a count of 0 or less empties the destination and does not
        // skip it.
        String_256 out("zz");
        source.Left(&out, c.n);
        EXPECT_STREQ(out.Text(), c.left) << c.n;
        source.Right(&out, c.n);
        EXPECT_STREQ(out.Text(), c.right) << c.n;
    }
    StringBase small = Make("", 1);  // capacity 4: three characters
    source.Left(&small, 5);
    EXPECT_STREQ(small.Text(), "abc");
    source.Right(&small, 5);
    // Right first picks the last five characters, "bcdef", and then keeps the front of them that
    // fits, so the result is "bcd" and not "def".
    EXPECT_STREQ(small.Text(), "bcd");
    source.Left(nullptr, 2);  // nothing happens
    // A default StringBase has no buffer, and Left does not allocate one for it.
    StringBase none;
    source.Left(&none, 2);
    EXPECT_EQ(none.Text(), nullptr);
}

TEST(StringBase, AssignAndAppendStayWithinCapacity) {
    StringBase target = Make("", 2);  // capacity 6
    EXPECT_EQ(target.Capacity(), 6);
    target.Assign(String_256("abcdefgh"));
    EXPECT_STREQ(target.Text(), "abcde");
    target.Assign(String_256("xy"));
    // Here the limit works out as 5, one below the capacity: 5 - 2 - 1 = 2 characters are added.
    // Assign above filled five characters, Append stops at four.
    target.Append(String_256("123456"));  // cut: limit - length - 1 characters
    EXPECT_STREQ(target.Text(), "xy12");
    // The text is already four long, so 5 - 4 - 1 leaves room for nothing.
    target.Append(target);
    EXPECT_STREQ(target.Text(), "xy12");

    StringBase none;
    none.Assign(String_256("abc"));  // no text: nothing
    EXPECT_EQ(none.Text(), nullptr);
    target.Assign(none);
    EXPECT_STREQ(target.Text(), "xy12");
}

TEST(StringBase, CopiesAreDeep) {
    StringBase original = Make("hello", 10);
    StringBase copy(original);
    ASSERT_NE(copy.Text(), original.Text());
    EXPECT_EQ(copy.Capacity(), original.Capacity());
    original.Text()[0] = 'j';
    EXPECT_STREQ(copy.Text(), "hello");
    StringBase assigned;
    assigned = original;
    EXPECT_STREQ(assigned.Text(), "jello");
    EXPECT_NE(assigned.Text(), original.Text());
    StringBase& self = assigned;  // through a reference, so compilers allow the self-assignment
    // Self-assignment must not free the buffer before it is read.
    assigned = self;
    EXPECT_STREQ(assigned.Text(), "jello");
}

TEST(String_256, HoldsAtMost513Characters) {
    const std::string longText(600, 'q');
    const String_256 cut(longText.c_str());
    EXPECT_EQ(cut.Length(), 513);
    EXPECT_EQ(cut.Capacity(), String_256::kInlineSize);
    const String_256 empty(nullptr);
    EXPECT_STREQ(empty.Text(), "");

    String_256 full(longText.c_str());
    // Unlike Assign, a single character that does not fit is dropped without touching the text.
    full.AppendChar('x');  // no room: unchanged
    EXPECT_EQ(full.Length(), 513);
    String_256 shortText("ab");
    shortText.AppendChar('c');
    EXPECT_STREQ(shortText.Text(), "abc");
}

TEST(String_256, CopiesTheTextWhereverItLives) {
    String_256 grown("start");
    // 400 gives room for the 701 bytes copied below, which would overrun the inline buffer.
    grown.Alloc(400);  // the text now lives on the heap
    const std::string longText(700, 'w');
    memcpy(grown.Text(), longText.c_str(), longText.size() + 1);

    const String_256 copy(grown);
    EXPECT_EQ(std::string(copy.Text()), longText);
    EXPECT_NE(copy.Text(), grown.Text());

    String_256 assigned("x");
    // The target starts inline and must gain room for 700 characters; the next assignment replaces
    // that long text with a short one.
    assigned = grown;
    EXPECT_EQ(std::string(assigned.Text()), longText);
    assigned = String_256("short");
    EXPECT_STREQ(assigned.Text(), "short");

    String_256 local("inline");
    const String_256 localCopy(local);
    local.Text()[0] = 'o';
    EXPECT_STREQ(localCopy.Text(), "inline");
    // An inline copy must point at its own buffer, not at the one inside its source.
    EXPECT_NE(localCopy.Text(), local.Text());
}

TEST(String_256, AllocLeavesTheInlineBuffer) {
    String_256 s("abc");
    EXPECT_TRUE(s.Alloc(10));
    EXPECT_EQ(s.Capacity(), 22);
    EXPECT_STREQ(s.Text(), "");
    // The reference's type selects StringBase's assignment, which must still leave the text
    // visible through the derived object.
    StringBase& base = s;
    base = String_256("through the base");
    EXPECT_STREQ(s.Text(), "through the base");
}

TEST(IsDigitChar, DigitsOnly) {
    EXPECT_TRUE(IsDigitChar('0'));
    EXPECT_TRUE(IsDigitChar('9'));
    EXPECT_FALSE(IsDigitChar('a'));
    EXPECT_FALSE(IsDigitChar(':'));
    // This byte is negative where char is signed, and must still be rejected.
    EXPECT_FALSE(IsDigitChar('\xE9'));
}

}  // namespace
