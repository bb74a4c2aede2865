// Character conversion of the record's narrow-text writer and reader, through the process's
// ANSI code page.
#include "platform/win32.h"
#include "qnd/quenda_file_record.h"

// Converts between UTF-16 units and 16-bit codes that hold a lead byte above a trail byte, so
// single and double-byte characters share one type.
bool IsDbcsEnabled() {
    return GetSystemMetrics(SM_DBCSENABLED) != 0;
}

char16_t AnsiCodeToUnicode(uint16_t code) {
    BYTE high = 0;
    BYTE low = 0;
    SplitCharCode(code, &high, &low);
    char bytes[2];
    int32_t count = 0;
    // A high byte that is no lead byte in the code page is dropped, and the low byte is converted
    // alone.
    if (high != 0 && IsDBCSLeadByte(high)) {
        bytes[count++] = static_cast<char>(high);
    }
    bytes[count++] = static_cast<char>(low);
    char16_t units[4] = {};
    if (MultiByteToWideChar(GetACP(), MB_PRECOMPOSED, bytes, count, units, 4) <= 0) {
        return 0x0080;
    }
    return units[0];
}

uint16_t UnicodeToAnsiCode(char16_t unit) {
    // Units below 128 pass unchanged, without asking the code page.
    if (unit < 128) {
        return unit;
    }
    char bytes[4] = {};
    const int32_t count = WideCharToMultiByte(GetACP(), WC_COMPOSITECHECK | WC_DEFAULTCHAR, &unit,
                                              1, bytes, 4, nullptr, nullptr);
    if (count <= 0) {
        return 128;
    }
    const auto lead = static_cast<BYTE>(bytes[0]);
    // Both conditions are needed, as a two-byte result need not be one character. Bytes 0x82 and
    // 0xA0 combine to 0x82A0.
    if (count >= 2 && IsDBCSLeadByte(lead)) {
        return static_cast<uint16_t>(lead << 8 | static_cast<BYTE>(bytes[1]));
    }
    return lead;
}

void SplitCharCode(uint16_t code, BYTE* high, BYTE* low) {
    if (high != nullptr) {
        *high = static_cast<BYTE>(code >> 8);
    }
    if (low != nullptr) {
        *low = static_cast<BYTE>(code & 0xFF);
    }
}
