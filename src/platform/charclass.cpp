/*
 * Classifies and converts single Windows-1252 bytes by fixed ranges, with no locale involved. The
 * public functions turn each char into an unsigned byte first, and the string and buffer versions
 * apply the same conversion byte by byte.
 */
#include "platform/charclass.h"

#include <cstdint>

// Windows-1252 letters beyond ASCII: the Latin-1 letters (without x and division signs), the
// letters of 0x80-0x9F, and the ordinal indicators and micro sign.
namespace {

bool IsUpper(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9F ||
           (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

bool IsLower(uint8_t c) {
    // Some of these have no capital in the page: 0x83, 0xB5 and 0xDF count as lower case, yet
    // ToUpper returns them unchanged.
    return (c >= 'a' && c <= 'z') || c == 0x83 || c == 0x9A || c == 0x9C || c == 0x9E ||
           c == 0xB5 || (c >= 0xDF && c != 0xF7);
}

bool IsAlpha(uint8_t c) {
    // The three bytes added here are letters without case.
    return IsUpper(c) || IsLower(c) || c == 0x88 || c == 0xAA || c == 0xBA;
}

// ASCII digits and the superscript digits one, two and three.
bool IsDigit(uint8_t c) {
    return (c >= '0' && c <= '9') || c == 0xB2 || c == 0xB3 || c == 0xB9;
}

uint8_t ToUpper(uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return static_cast<uint8_t>(c - 0x20);
    }
    // Outside the Latin-1 block the pairs lie 0x10 apart, as 0x9A and 0x8A do. 0xFF has its
    // capital at 0x9F, because 0xFF - 0x20 would give 0xDF, another lower-case letter.
    switch (c) {
        case 0x9A:
        case 0x9C:
        case 0x9E:
            return static_cast<uint8_t>(c - 0x10);
        case 0xFF:
            return 0x9F;
        default:
            return c;
    }
}

uint8_t ToLower(uint8_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        return static_cast<uint8_t>(c + 0x20);
    }
    switch (c) {
        case 0x8A:
        case 0x8C:
        case 0x8E:
            return static_cast<uint8_t>(c + 0x10);
        case 0x9F:
            return 0xFF;
        default:
            return c;
    }
}

// Where char is signed, 0xE9 would arrive as a negative number and miss every range above 0x7F.
uint8_t Byte(char c) {
    return static_cast<uint8_t>(c);
}

}  // namespace

BOOL IsCharAlphaA(char c) {
    return IsAlpha(Byte(c)) ? TRUE : FALSE;
}
BOOL IsCharAlphaNumericA(char c) {
    return IsAlpha(Byte(c)) || IsDigit(Byte(c)) ? TRUE : FALSE;
}
BOOL IsCharUpperA(char c) {
    return IsUpper(Byte(c)) ? TRUE : FALSE;
}
BOOL IsCharLowerA(char c) {
    return IsLower(Byte(c)) ? TRUE : FALSE;
}
char CharToUpper1252(char c) {
    return static_cast<char>(ToUpper(Byte(c)));
}
char CharToLower1252(char c) {
    return static_cast<char>(ToLower(Byte(c)));
}

char* CharUpperA(char* text) {
    for (char* p = text; p != nullptr && *p != '\0'; ++p) {
        *p = CharToUpper1252(*p);
    }
    return text;
}

char* CharLowerA(char* text) {
    for (char* p = text; p != nullptr && *p != '\0'; ++p) {
        *p = CharToLower1252(*p);
    }
    return text;
}

DWORD CharUpperBuffA(char* text, DWORD count) {
    if (text == nullptr) {
        return 0;
    }
    // Runs for the full count: a zero byte does not end it, unlike in CharUpperA.
    for (DWORD i = 0; i < count; ++i) {
        text[i] = CharToUpper1252(text[i]);
    }
    return count;
}

DWORD CharLowerBuffA(char* text, DWORD count) {
    if (text == nullptr) {
        return 0;
    }
    for (DWORD i = 0; i < count; ++i) {
        text[i] = CharToLower1252(text[i]);
    }
    return count;
}
