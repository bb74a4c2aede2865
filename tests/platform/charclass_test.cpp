/*
 * Checks the Windows-1252 class and case of single bytes, then upper-casing of whole buffers, then
 * which names count as DOS devices. The tables hold bytes as unsigned char and cast them for each
 * call, so values above 0x7F compare by number. The tests share no state.
 */
#include "platform/charclass.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/device_names.h"

namespace {

TEST(CharClass, Windows1252Classes) {
    struct Case {
        unsigned char c;
        bool alpha;
        bool alnum;
        unsigned char upper;
    };
    const Case cases[] = {
        {'a', true, true, 'A'},     {'Z', true, true, 'Z'},     {'5', false, true, '5'},
        {'-', false, false, '-'},   {':', false, false, ':'},   {0xE9, true, true, 0xC9},
        {0xFF, true, true, 0x9F},   {0x9A, true, true, 0x8A},   {0xDF, true, true, 0xDF},
        {0xB2, false, true, 0xB2},  {0xD7, false, false, 0xD7}, {0xF7, false, false, 0xF7},
        {0x80, false, false, 0x80}, {0xB5, true, true, 0xB5},   {0x00, false, false, 0x00},
    };
    for (const Case& c : cases) {
        const char ch = static_cast<char>(c.c);
        EXPECT_EQ(IsCharAlphaA(ch) != FALSE, c.alpha) << int{c.c};
        EXPECT_EQ(IsCharAlphaNumericA(ch) != FALSE, c.alnum) << int{c.c};
        EXPECT_EQ(static_cast<unsigned char>(CharToUpper1252(ch)), c.upper) << int{c.c};
        // Bytes that are their own upper case skip this step: 'Z' would come back as 'z'. For 0xE9
        // the trip is to 0xC9 and back to 0xE9.
        if (c.upper != c.c) {
            EXPECT_EQ(CharToLower1252(static_cast<char>(c.upper)), ch) << int{c.c};
        }
    }
}

TEST(CharClass, CharUpperAWorksInPlace) {
    char text[] = "lpt\xE9x1";
    EXPECT_EQ(CharUpperA(text), text);
    EXPECT_STREQ(text, "LPT\xC9X1");
    EXPECT_EQ(CharUpperA(nullptr), nullptr);
    char buffer[] = {'a', '\0', 'b'};
    // The count rules here, not the terminator: the 'b' after the zero byte is converted too.
    EXPECT_EQ(CharUpperBuffA(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), std::string("A\0B", 3));
}

TEST(DeviceNames, ReservedNamesAreDevices) {
    struct Case {
        const char* name;
        bool device;
    };
    const Case cases[] = {
        {"NUL", true},  {"nul", true},   {"CON", true},   {"Prn", true},   {"AUX", true},
        {"COM1", true}, {"com9", true},  {"LPT3", true},  {"COM0", false}, {"COM10", false},
        {"LPT", false}, {"NUL:", false}, {"file", false}, {"", false},     {"CONX", false},
    };
    for (const Case& c : cases) {
        char target[256] = {};
        const DWORD stored = QueryDosDeviceA(c.name, target, sizeof target);
        EXPECT_EQ(stored != 0, c.device) << c.name;
        if (stored != 0) {
            EXPECT_EQ(target[0], '\\') << c.name;
            // The count covers the path, its terminator and a second zero that ends the list, so a
            // path of 12 characters stores 14.
            EXPECT_EQ(stored, std::string(target).size() + 2) << c.name;
            EXPECT_EQ(target[stored - 1], '\0');
        }
    }
    char small[4];
    // Four bytes cannot hold the device path, and the answer is then 0 rather than a shortened
    // length.
    EXPECT_EQ(QueryDosDeviceA("NUL", small, sizeof small), 0u);
    EXPECT_EQ(QueryDosDeviceA(nullptr, small, sizeof small), 0u);
}

}  // namespace
