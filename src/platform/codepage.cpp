/*
 * Converts text between UTF-16 and either UTF-8 or a narrow code page. The two public converters
 * check their arguments, let ResolvePage choose the page and run one of four loops, which send
 * their results through an Output that stores or just counts. The active ANSI page is a
 * process-wide atomic pointer that can be swapped. CustomCodePage layers removed bytes and
 * double-byte pairs over the built-in Windows-1252 page.
 */
#include "platform/codepage.h"

#include <atomic>
#include <cstring>

namespace {

// Windows-1252 in 0x80-0x9F; the rest of the page is ISO 8859-1.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Base letters of U+0100-U+017F; '?' where there is none (those with an exact mapping are
// never looked up here).
constexpr char kLatinExtendedABase[129] =
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "Ii??JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "OoOoRrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZz?";

// Every byte has a Unicode value here, and FromUnicode is the exact inverse. Lossy matches are
// left to BestFit, so that a caller can refuse them.
class Windows1252 final : public CodePage {
public:
    UINT Id() const override { return 1252; }

    bool ToUnicode(uint16_t code, char16_t& unit) const override {
        if (code > 0xFF) {
            return false;
        }
        unit = (code >= 0x80 && code < 0xA0) ? kHighControls[code - 0x80]
                                             : static_cast<char16_t>(code);
        return true;
    }

    bool FromUnicode(char16_t unit, uint16_t& code) const override {
        // These units equal their byte. The rest can only be in the table, where the position
        // gives the byte: U+2022 stands at index 21 and so becomes 0x95.
        if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
            code = unit;
            return true;
        }
        for (uint16_t i = 0; i < 32; ++i) {
            if (kHighControls[i] == unit) {
                code = static_cast<uint16_t>(0x80 + i);
                return true;
            }
        }
        return false;
    }

    // Meant for units that FromUnicode has already turned down, since it does not look for an
    // exact match itself.
    bool BestFit(char16_t unit, uint16_t& code) const override {
        char fit = '\0';
        if (unit >= 0x0100 && unit <= 0x017F) {
            fit = kLatinExtendedABase[unit - 0x0100];
        } else if (unit >= 0xFF01 && unit <= 0xFF5E) {
            // U+FF21 lies 0x20 past the start of the range, and 0x20 + 0x21 is 0x41, the plain A.
            fit = static_cast<char>(unit - 0xFF01 + 0x21);  // full-width ASCII forms
        } else if (unit >= 0x2000 && unit <= 0x200A) {
            fit = ' ';
        } else if (unit == 0x2010 || unit == 0x2011) {
            fit = '-';
        } else if (unit == 0x2032) {
            fit = '\'';
        }
        // Zero means that no range matched, and '?' that the table has no base letter. Answering
        // false lets the caller put in its own default.
        if (fit == '\0' || fit == '?') {
            return false;
        }
        code = static_cast<uint8_t>(fit);
        return true;
    }
};

const Windows1252 s_windows1252;
// Never null, as SetAnsiCodePage puts the built-in page in place of a null, so readers use it
// unchecked. The page is not owned and must outlive its time as the active one.
std::atomic<const CodePage*> s_ansiPage{&s_windows1252};
// Independent of the active page: choosing a page with lead bytes does not switch this on.
std::atomic<bool> s_dbcsEnabled{false};

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Collects output units or bytes, or only counts them when no buffer was given.
template <typename T>
class Output {
public:
    Output(T* dest, int32_t capacity) : m_dest(dest), m_capacity(capacity) {}
    bool Put(T value) {
        // The count is also the converters' int32_t answer, so it must not pass the largest value,
        // even when nothing is stored.
        if (m_count == INT32_MAX) {
            return false;
        }
        if (m_dest != nullptr) {
            if (m_count >= m_capacity) {
                // Units stored before the buffer ran out stay in it, though the converter then
                // answers 0.
                return false;
            }
            m_dest[m_count] = value;
        }
        ++m_count;
        return true;
    }
    int32_t Count() const { return m_count; }

private:
    T* m_dest;
    int32_t m_capacity;
    int32_t m_count = 0;
};

// Decodes one UTF-8 sequence at text[i]; answers its length, or 0 when it is not valid.
size_t DecodeUtf8(const uint8_t* text, size_t length, size_t i, char32_t& cp) {
    const uint8_t lead = text[i];
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    size_t size = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        size = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Compares what is left instead of adding to i, and so keeps the loop below from reading past
    // the end.
    if (length - i < size) {
        return 0;
    }
    for (size_t k = 1; k < size; ++k) {
        if ((text[i + k] & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (text[i + k] & 0x3F);
    }
    // min rejects forms longer than needed: C0 80 decodes to 0, which is below 0x80. Surrogate
    // values and those above U+10FFFF are not characters either.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return size;
}

int32_t Utf8ToUtf16(DWORD flags, const uint8_t* text, size_t length, Output<char16_t>& out) {
    for (size_t i = 0; i < length;) {
        char32_t cp = 0;
        const size_t size = DecodeUtf8(text, length, i, cp);
        if (size == 0) {
            if ((flags & MB_ERR_INVALID_CHARS) != 0) {
                return 0;
            }
            cp = 0xFFFD;
            // Moves on by one byte only, so that a valid sequence right after the bad byte is
            // still found. A text that ends in E2 82 therefore yields two replacement characters.
            i += 1;
        } else {
            i += size;
        }
        if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600, whose upper ten bits give 0xD83D and whose lower ten give
            // 0xDE00.
            cp -= 0x10000;
            if (!out.Put(static_cast<char16_t>(0xD800 + (cp >> 10))) ||
                !out.Put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)))) {
                return 0;
            }
        } else if (!out.Put(static_cast<char16_t>(cp))) {
            return 0;
        }
    }
    return out.Count();
}

int32_t Utf16ToUtf8(DWORD flags, const char16_t* text, size_t length, Output<char>& out) {
    for (size_t i = 0; i < length; ++i) {
        char32_t cp = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            // The inverse of the split in Utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600. The low half is then stepped over.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            if ((flags & WC_ERR_INVALID_CHARS) != 0) {
                return 0;
            }
            cp = 0xFFFD;
        }
        char bytes[4];
        size_t size = 0;
        if (cp < 0x80) {
            bytes[size++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            bytes[size++] = static_cast<char>(0xC0 | (cp >> 6));
            bytes[size++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            bytes[size++] = static_cast<char>(0xE0 | (cp >> 12));
            bytes[size++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[size++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            bytes[size++] = static_cast<char>(0xF0 | (cp >> 18));
            bytes[size++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[size++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[size++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        for (size_t k = 0; k < size; ++k) {
            if (!out.Put(bytes[k])) {
                return 0;
            }
        }
    }
    return out.Count();
}

int32_t NarrowToUtf16(const CodePage& page, DWORD flags, const uint8_t* text, size_t length,
                      Output<char16_t>& out) {
    for (size_t i = 0; i < length;) {
        const uint8_t byte = text[i];
        uint16_t code = byte;
        size_t size = 1;
        bool lone = false;
        if (page.IsLeadByte(byte)) {
            // A lead byte never pairs with a zero byte or the end: it stands alone, unconverted.
            if (i + 1 < length && text[i + 1] != 0) {
                // The lead byte goes into the high half, so 0x81 followed by 0x40 is looked up as
                // 0x8140.
                code = static_cast<uint16_t>(byte << 8 | text[i + 1]);
                size = 2;
            } else {
                lone = true;
            }
        }
        // Advances before the lookup, so a pair without a mapping uses up both bytes and yields a
        // single default character.
        i += size;
        char16_t unit = 0;
        if (lone || !page.ToUnicode(code, unit)) {
            unit = page.UnicodeDefaultChar();
            // A page whose default character is 0 has no substitute, and the whole conversion then
            // fails even without the strict flag.
            if ((flags & MB_ERR_INVALID_CHARS) != 0 || unit == 0) {
                return 0;
            }
        }
        if (!out.Put(unit)) {
            return 0;
        }
    }
    return out.Count();
}

int32_t Utf16ToNarrow(const CodePage& page, DWORD flags, const char16_t* text, size_t length,
                      Output<char>& out, const char* defaultChar, BOOL* usedDefaultChar) {
    for (size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        uint16_t code = 0;
        bool mapped = false;
        if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            // No narrow page holds a character beyond the BMP: a pair takes one default.
            if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
                ++i;
            }
        } else {
            mapped = page.FromUnicode(unit, code) ||
                     ((flags & WC_NO_BEST_FIT_CHARS) == 0 && page.BestFit(unit, code));
        }
        if (!mapped) {
            // The substitute is a single byte: only the first byte of defaultChar is used. This
            // also replaces whatever a failed lookup left in code.
            code = static_cast<uint8_t>(defaultChar != nullptr ? *defaultChar : page.DefaultChar());
            if (usedDefaultChar != nullptr) {
                *usedDefaultChar = TRUE;
            }
        }
        // Codes above 0xFF go out as two bytes, lead byte first, the order in which NarrowToUtf16
        // reads them.
        if (code > 0xFF && !out.Put(static_cast<char>(code >> 8))) {
            return 0;
        }
        if (!out.Put(static_cast<char>(code & 0xFF))) {
            return 0;
        }
    }
    return out.Count();
}

// The narrow page for a code-page argument; null for UTF-8 and for pages not known here.
const CodePage* ResolvePage(UINT codePage, bool& utf8) {
    utf8 = codePage == CP_UTF8;
    // Loaded once, so that the Id compared and the page returned belong together even if another
    // thread swaps the page. The active page is tested first and so wins over the built-in one
    // when both report 1252.
    const CodePage* ansi = s_ansiPage.load();
    if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP ||
        codePage == ansi->Id()) {
        return ansi;
    }
    if (codePage == s_windows1252.Id()) {
        return &s_windows1252;
    }
    return nullptr;
}

}  // namespace

const CodePage& Windows1252CodePage() {
    return s_windows1252;
}

// Answers the page that was active before, which lets a caller put it back afterwards.
const CodePage* SetAnsiCodePage(const CodePage* page) {
    return s_ansiPage.exchange(page != nullptr ? page : &s_windows1252);
}

bool SetDbcsEnabled(bool enabled) {
    return s_dbcsEnabled.exchange(enabled);
}

UINT GetACP() {
    return s_ansiPage.load()->Id();
}

BOOL IsDBCSLeadByte(BYTE byte) {
    return s_ansiPage.load()->IsLeadByte(byte) ? TRUE : FALSE;
}

int32_t GetSystemMetrics(int32_t index) {
    if (index == SM_DBCSENABLED) {
        return s_dbcsEnabled.load() ? 1 : 0;
    }
    return 0;
}

int32_t MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int32_t sourceBytes,
                            char16_t* dest, int32_t destUnits) {
    bool utf8 = false;
    const CodePage* page = ResolvePage(codePage, utf8);
    // Bad arguments answer 0, as a failed conversion does. A null dest is accepted only with a
    // size of 0, the request to count.
    if ((page == nullptr && !utf8) || source == nullptr || sourceBytes == 0 || sourceBytes < -1 ||
        destUnits < 0 || (dest == nullptr && destUnits != 0)) {
        return 0;
    }
    // With -1 the terminator is converted and counted too: "ab" answers 3. With an explicit length
    // none is added.
    const size_t length = sourceBytes == -1 ? strlen(source) + 1 : static_cast<size_t>(sourceBytes);
    // A size of 0 means counting even when a buffer was passed.
    Output<char16_t> out(destUnits == 0 ? nullptr : dest, destUnits);
    const auto* bytes = reinterpret_cast<const uint8_t*>(source);
    return utf8 ? Utf8ToUtf16(flags, bytes, length, out)
                : NarrowToUtf16(*page, flags, bytes, length, out);
}

int32_t WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* source, int32_t sourceUnits,
                            char* dest, int32_t destBytes, const char* defaultChar,
                            BOOL* usedDefaultChar) {
    bool utf8 = false;
    const CodePage* page = ResolvePage(codePage, utf8);
    if ((page == nullptr && !utf8) || source == nullptr || sourceUnits == 0 || sourceUnits < -1 ||
        destBytes < 0 || (dest == nullptr && destBytes != 0) ||
        (utf8 && (defaultChar != nullptr || usedDefaultChar != nullptr))) {
        return 0;
    }
    // Cleared only once the arguments have passed, so a refused call leaves the caller's flag as
    // it was.
    if (usedDefaultChar != nullptr) {
        *usedDefaultChar = FALSE;
    }
    size_t length = 0;
    if (sourceUnits == -1) {
        while (source[length] != 0) {
            ++length;
        }
        ++length;
    } else {
        length = static_cast<size_t>(sourceUnits);
    }
    Output<char> out(destBytes == 0 ? nullptr : dest, destBytes);
    return utf8 ? Utf16ToUtf8(flags, source, length, out)
                : Utf16ToNarrow(*page, flags, source, length, out, defaultChar, usedDefaultChar);
}

bool CustomCodePage::IsLeadByte(uint8_t byte) const {
    return m_lead[byte];
}

bool CustomCodePage::ToUnicode(uint16_t code, char16_t& unit) const {
    if (code > 0xFF) {
        // Searched in the order of adding, so the first mapping of a repeated pair wins.
        for (const auto& [bytes, mapped] : m_doubleBytes) {
            if (bytes == code) {
                unit = mapped;
                return true;
            }
        }
        return false;
    }
    // A lead byte has no meaning on its own, even where Windows-1252 gives it one.
    return !m_removed[code] && !m_lead[code] && s_windows1252.ToUnicode(code, unit);
}

bool CustomCodePage::FromUnicode(char16_t unit, uint16_t& code) const {
    // Pairs come first: a unit that has both a pair and a single byte is written as the pair.
    for (const auto& [bytes, mapped] : m_doubleBytes) {
        if (mapped == unit) {
            code = bytes;
            return true;
        }
    }
    // The order matters: code is a usable index only once the base page has set it. It stays set
    // even when the answer is false.
    return s_windows1252.FromUnicode(unit, code) && !m_removed[code] && !m_lead[code];
}

void CustomCodePage::RemoveByte(uint8_t byte) {
    m_removed[byte] = true;
}

void CustomCodePage::AddDoubleByte(uint8_t lead, uint8_t trail, char16_t unit) {
    // From here on the byte loses its single-byte meaning in both directions, whatever trail byte
    // follows it.
    m_lead[lead] = true;
    m_doubleBytes.emplace_back(static_cast<uint16_t>(lead << 8 | trail), unit);
}
