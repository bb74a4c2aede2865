/*
 * Converts class ids to and from their braced text and reads a class's ProgID from the registry.
 * Both conversions pass through the same 16 bytes in text order, with DashBefore giving the dash
 * positions, so what StringFromGUID2 writes CLSIDFromString reads back. ProgIDFromCLSID guards the
 * out-parameter and turns a failed allocation into a result code, while ReadProgId builds the key
 * path from the id's text and copies the value out.
 */
#include "platform/com/prog_id.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/registry/registry.h"

namespace {

constexpr char16_t kHex[] = u"0123456789ABCDEF";
// Two braces, 32 hex digits and 4 dashes make 38 units; the terminator is the 39th.
constexpr int32_t kGuidUnits = 39;

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// The 16 bytes of a GUID in text order: Data1..Data3 big-endian, then Data4.
void TextOrderBytes(REFGUID guid, uint8_t bytes[16]) {
    // Shifts make the result independent of the machine's byte order: Data1 0x1CF2B120 gives 1C,
    // F2, B1, 20.
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(guid.Data1 >> (24 - 8 * i));
    }
    bytes[4] = static_cast<uint8_t>(guid.Data2 >> 8);
    bytes[5] = static_cast<uint8_t>(guid.Data2);
    bytes[6] = static_cast<uint8_t>(guid.Data3 >> 8);
    bytes[7] = static_cast<uint8_t>(guid.Data3);
    std::memcpy(bytes + 8, guid.Data4, 8);
}

// A dash comes before these bytes of the text order.
bool DashBefore(int byte) {
    return byte == 4 || byte == 6 || byte == 8 || byte == 10;
}

}  // namespace

int32_t StringFromGUID2(REFGUID guid, LPOLESTR text, int32_t units) {
    if (text == nullptr || units < kGuidUnits) {
        return 0;
    }
    uint8_t bytes[16];
    TextOrderBytes(guid, bytes);
    int32_t out = 0;
    text[out++] = u'{';
    for (int byte = 0; byte < 16; ++byte) {
        if (DashBefore(byte)) {
            text[out++] = u'-';
        }
        text[out++] = kHex[bytes[byte] >> 4];
        text[out++] = kHex[bytes[byte] & 0xF];
    }
    text[out++] = u'}';
    text[out++] = 0;
    return out;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (text == nullptr || clsid == nullptr) {
        return E_INVALIDARG;
    }
    // The exact length is checked first, so text[37] and the reads in the loop below stay inside
    // the string.
    if (std::char_traits<char16_t>::length(text) != kGuidUnits - 1 || text[0] != u'{' ||
        text[37] != u'}') {
        return CO_E_CLASSSTRING;
    }
    uint8_t bytes[16] = {};
    const char16_t* cursor = text + 1;
    for (int byte = 0; byte < 16; ++byte) {
        // The cursor moves past a dash only where one is due. Over the loop it takes 32 digits and
        // 4 dashes, from index 1 up to the closing brace at 37.
        if (DashBefore(byte) && *cursor++ != u'-') {
            return CO_E_CLASSSTRING;
        }
        const int high = HexValue(*cursor++);
        const int low = HexValue(*cursor++);
        if (high < 0 || low < 0) {
            return CO_E_CLASSSTRING;
        }
        bytes[byte] = static_cast<uint8_t>(high * 16 + low);
    }
    // The output is written only after the whole text has parsed, so a malformed text leaves the
    // caller's id as it was.
    clsid->Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                   (uint32_t{bytes[2]} << 8) | bytes[3];
    clsid->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    clsid->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(clsid->Data4, bytes + 8, 8);
    return S_OK;
}

namespace {

HRESULT ReadProgId(REFCLSID clsid, LPOLESTR* progId) {
    char16_t guidText[kGuidUnits];
    StringFromGUID2(clsid, guidText, kGuidUnits);
    const std::u16string path = u"CLSID\\" + std::u16string(guidText) + u"\\ProgID";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return REGDB_E_CLASSNOTREG;
    }
    DWORD type = 0;
    DWORD bytes = 0;
    // The first query asks only for the type and size, and the second fills a buffer of that size.
    // A value that is not REG_SZ is never fetched and ends as not registered.
    LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
    std::vector<BYTE> data(bytes);
    if (status == ERROR_SUCCESS && type == REG_SZ) {
        status = RegQueryValueExW(key, nullptr, nullptr, &type, data.data(), &bytes);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) {
        return REGDB_E_CLASSNOTREG;
    }
    // The stored text may or may not carry its terminator.
    std::u16string text(bytes / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
    // Cuts at the first zero: 8 stored bytes holding "A.B" and its terminator make 4 units, then
    // 3. Without a stored terminator, the string's own one ends the count.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    if (text.empty()) {
        return REGDB_E_CLASSNOTREG;
    }
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    *progId = copy;
    return S_OK;
}

}  // namespace

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (progId == nullptr) {
        return E_INVALIDARG;
    }
    *progId = nullptr;
    // The strings and the vector in ReadProgId can throw, and no bad_alloc may cross this
    // COM-style call; the caller then sees null and E_OUTOFMEMORY.
    try {
        return ReadProgId(clsid, progId);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
