// Walks the catalogue's families and faces, and reads each face's PostScript name from its
// font data.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "base/byte_order.h"
#include "fonts/font_mapper.h"
#include "fonts/font_text.h"
#include "platform/win32.h"

using fontmap::AnsiToUtf16;
using fontmap::AsciiLowerCase;
using fontmap::EqualsAsciiNoCase;
using fontmap::Utf16ToNarrow;

namespace {

// What the family enumeration reports: TrueType faces other than the vertical ('@') ones,
// and device (Type 1) faces.
bool IsEnumerated(const CatalogFace& face) {
    return (face.kind == FontKind::TrueType &&
            (face.faceName.empty() || face.faceName[0] != u'@')) ||
           face.kind == FontKind::Type1;
}

// First position at which `marker` lies wholly inside `data`, or data.size().
size_t FindMarker(const std::vector<uint8_t>& data, std::string_view marker) {
    const auto found =
        std::search(data.begin(), data.end(), marker.begin(), marker.end(),
                    [](uint8_t byte, char c) { return byte == static_cast<uint8_t>(c); });
    return static_cast<size_t>(found - data.begin());
}

// End of the zero-terminated string at `start`, at the end of the data at the latest.
size_t StringEnd(const std::vector<uint8_t>& data, size_t start) {
    const auto end = std::find(data.begin() + static_cast<std::ptrdiff_t>(start), data.end(), 0);
    return static_cast<size_t>(end - data.begin());
}

uint16_t ReadBigEndian16(const std::vector<uint8_t>& data, size_t offset) {
    return static_cast<uint16_t>((data[offset] << 8) | data[offset + 1]);
}

}  // namespace

void CFontMapper::EnumerateFontFamilies(const std::u16string& familyName,
                                        FontEnumContext* context) {
    const std::u16string family = familyName.substr(0, kMaxFaceNameUnits);
    g_SeenFontFamilies.clear();
    if (context->catalog == nullptr) {
        return;
    }
    const std::vector<CatalogFace>& list = context->catalog->Faces();
    for (size_t i = 0; i < list.size(); ++i) {
        if (!family.empty() && !EqualsAsciiNoCase(list[i].faceName, family)) {
            continue;
        }
        if (EnumFamilyProc(i, context) == 0) {
            break;
        }
    }
}

int32_t CFontMapper::EnumFamilyProc(size_t face, FontEnumContext* context) {
    const std::vector<CatalogFace>& list = context->catalog->Faces();
    if (!IsEnumerated(list[face])) {
        return 1;
    }
    const std::u16string family = AsciiLowerCase(list[face].faceName);
    if (!g_SeenFontFamilies.insert(family).second) {
        return 1;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        if (EqualsAsciiNoCase(list[i].faceName, family) && EnumFaceProc(i, context) == 0) {
            break;
        }
    }
    return 1;
}

int32_t CFontMapper::EnumFaceProc(size_t face, FontEnumContext* context) {
    const CatalogFace& reported = context->catalog->Faces()[face];
    if (!IsEnumerated(reported)) {
        return 1;
    }
    FontFaceInfo probe;
    probe.faceName = reported.faceName;
    probe.faceKey = AsciiLowerCase(reported.faceName);
    probe.weight = reported.weight;
    probe.italic = reported.italic ? 1 : 0;
    if (context->faces->count(probe) != 0) {
        return 1;
    }
    return reported.kind == FontKind::Type1 ? AddType1Font(face, context)
                                            : AddTrueTypeFont(face, context);
}

int32_t CFontMapper::AddType1Font(size_t face, FontEnumContext* context) {
    const CatalogFace& reported = context->catalog->Faces()[face];
    std::vector<uint8_t> data;
    if (!context->catalog->ReadFontData(face, kFontWholeFile, data) || data.empty()) {
        return 0;
    }
    const BYTE italic = reported.italic ? 1 : 0;

    constexpr std::string_view kDriverMarker = "PostScript";
    if (const size_t at = FindMarker(data, kDriverMarker); at < data.size()) {
        // The byte after the marker, normally its terminating zero, is skipped.
        const size_t firstStart = std::min(at + kDriverMarker.size() + 1, data.size());
        const size_t firstEnd = StringEnd(data, firstStart);
        const size_t secondStart = std::min(firstEnd + 1, data.size());
        const size_t secondEnd = StringEnd(data, secondStart);
        AddFont(context, AnsiToUtf16(data.data() + firstStart, firstEnd - firstStart),
                reported.weight, italic,
                AnsiToUtf16(data.data() + secondStart, secondEnd - secondStart));
        return 1;
    }
    constexpr std::string_view kHeaderMarker = "!PS-AdobeFont-1.0:";
    if (const size_t at = FindMarker(data, kHeaderMarker); at < data.size()) {
        // The byte after the marker, normally a blank, is skipped.
        const size_t start = std::min(at + kHeaderMarker.size() + 1, data.size());
        const auto end = std::find(data.begin() + static_cast<std::ptrdiff_t>(start), data.end(),
                                   static_cast<uint8_t>(' '));
        const size_t length = static_cast<size_t>(end - data.begin()) - start;
        AddFont(context, reported.faceName, reported.weight, italic,
                AnsiToUtf16(data.data() + start, length));
        return 1;
    }
    // Narrow output: once libtiff has written to the standard error stream, wide output
    // to it would be dropped.
    std::cerr << "Type1 not added: " << Utf16ToNarrow(CP_UTF8, reported.faceName) << std::endl;
    return 1;
}

int32_t CFontMapper::AddTrueTypeFont(size_t face, FontEnumContext* context) {
    const CatalogFace& reported = context->catalog->Faces()[face];
    std::vector<uint8_t> table;
    if (!context->catalog->ReadFontData(face, kFontTableName, table) || table.empty()) {
        return 0;
    }
    if (table.size() < 6) {
        return 1;
    }
    const uint16_t count = ReadBigEndian16(table, 2);
    const uint64_t storage = ReadBigEndian16(table, 4);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t record = 6 + 12 * i;
        if (record + 12 > table.size()) {
            break;
        }
        const size_t at = static_cast<size_t>(record);
        if (ReadBigEndian16(table, at + 6) != 6) {
            continue;
        }
        const uint64_t length = ReadBigEndian16(table, at + 8);
        const uint64_t start = storage + ReadBigEndian16(table, at + 10);
        // A record shorter than one UTF-16 unit holds no name; reading its first byte
        // would look past the string.
        if (length < 2 || start + length > table.size()) {
            continue;
        }
        // Only UTF-16BE names whose first character is below U+0100 begin with a zero byte.
        if (table[static_cast<size_t>(start)] != 0) {
            continue;
        }
        std::vector<char16_t> units(static_cast<size_t>(length / 2));
        std::memcpy(units.data(), table.data() + start, units.size() * sizeof(char16_t));
        SwapUtf16Run(units.data(), static_cast<int32_t>(units.size()));
        const auto end = std::find(units.begin(), units.end(), u'\0');
        AddFont(context, reported.faceName, reported.weight, reported.italic ? 1 : 0,
                std::u16string(units.begin(), end));
    }
    return 1;
}
