// ANSI code page services: Windows-1252 by default, replaceable at run time so that tests can
// install a page with unconvertible bytes or double-byte characters.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/win_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_COMPOSITE = 0x00000002;
constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

constexpr DWORD WC_DISCARDNS = 0x00000010;
constexpr DWORD WC_SEPCHARS = 0x00000020;
constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

constexpr int32_t SM_DBCSENABLED = 42;

// One narrow code page. A character is one byte, or a lead byte followed by a trail byte.
class CodePage {
public:
    virtual ~CodePage() = default;
    virtual UINT Id() const = 0;
    virtual bool IsLeadByte(uint8_t byte) const {
        (void)byte;
        return false;
    }
    // code is a single byte, or lead * 256 + trail. False when the page has no mapping.
    virtual bool ToUnicode(uint16_t code, char16_t& unit) const = 0;
    // Exact mapping of one UTF-16 unit: lead * 256 + trail for a double-byte character.
    virtual bool FromUnicode(char16_t unit, uint16_t& code) const = 0;
    // Nearest narrow character for a unit without an exact mapping (best fit).
    virtual bool BestFit(char16_t unit, uint16_t& code) const {
        (void)unit;
        (void)code;
        return false;
    }
    // Stands in for an unconvertible byte when MB_ERR_INVALID_CHARS is not given; 0 makes
    // such a byte fail the conversion whatever the flags.
    virtual char16_t UnicodeDefaultChar() const { return u'?'; }
    // Narrow default character of WideCharToMultiByte.
    virtual char DefaultChar() const { return '?'; }
};

// The built-in Windows-1252 page; every byte has a mapping (the five unassigned bytes map to
// the C1 controls of the same value).
const CodePage& Windows1252CodePage();

// Windows-1252 with changes: bytes without any mapping, and lead bytes with the double-byte
// characters they start. Lets code be run under other ANSI pages.
class CustomCodePage final : public CodePage {
public:
    explicit CustomCodePage(UINT id) : m_id(id) {}
    UINT Id() const override { return m_id; }
    bool IsLeadByte(uint8_t byte) const override;
    bool ToUnicode(uint16_t code, char16_t& unit) const override;
    bool FromUnicode(char16_t unit, uint16_t& code) const override;
    char16_t UnicodeDefaultChar() const override { return m_unicodeDefault; }

    // The byte converts to nothing and nothing converts to it.
    void RemoveByte(uint8_t byte);
    // lead * 256 + trail is the character unit; lead becomes a lead byte.
    void AddDoubleByte(uint8_t lead, uint8_t trail, char16_t unit);
    void SetUnicodeDefaultChar(char16_t unit) { m_unicodeDefault = unit; }

private:
    UINT m_id;
    bool m_removed[256] = {};
    bool m_lead[256] = {};
    std::vector<std::pair<uint16_t, char16_t>> m_doubleBytes;
    char16_t m_unicodeDefault = u'?';
};

// Installs the process's ANSI code page (null restores Windows-1252); returns the previous.
// The page must outlive its use.
const CodePage* SetAnsiCodePage(const CodePage* page);
// Whether GetSystemMetrics(SM_DBCSENABLED) answers true; returns the previous setting.
bool SetDbcsEnabled(bool enabled);

UINT GetACP();
BOOL IsDBCSLeadByte(BYTE byte);
// Only SM_DBCSENABLED is known; other indexes answer 0.
int32_t GetSystemMetrics(int32_t index);

// Code pages: CP_ACP, CP_THREAD_ACP and CP_OEMCP (all the ANSI page), the ANSI page's own
// number, 1252 and CP_UTF8. A source length of -1 includes the terminating zero; an output
// size of 0 asks for the size needed. Returns the units/bytes written (or needed), 0 on
// failure: bad arguments, output too small, or an unconvertible character with
// MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS.
int32_t MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int32_t sourceBytes,
                            char16_t* dest, int32_t destUnits);
// Without WC_NO_BEST_FIT_CHARS a best-fit character is used before the default character
// (defaultChar, or the page's own when null); usedDefaultChar reports that one was used.
// For CP_UTF8 defaultChar and usedDefaultChar must be null.
int32_t WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* source, int32_t sourceUnits,
                            char* dest, int32_t destBytes, const char* defaultChar,
                            BOOL* usedDefaultChar);
