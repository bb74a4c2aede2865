// The installed fonts, as the font-family enumeration and the raw font data of the display
// device report them: one entry per face with its face name, weight, italic flag and kind,
// and the face's tables on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class FontKind : uint8_t {
    TrueType,  // TrueType and OpenType (sfnt) faces
    Type1,
    Other,  // bitmap and any other format
};

// Longest face name a logical font can carry, in UTF-16 units, without its terminator.
constexpr size_t kMaxFaceNameUnits = 31;

struct CatalogFace {
    std::u16string faceName;  // the family name, at most kMaxFaceNameUnits units
    int32_t weight = 400;     // 100..900, 400 regular, 700 bold
    bool italic = false;
    FontKind kind = FontKind::Other;
};

// Table tags in the order of their four characters, as in the sfnt table directory.
constexpr uint32_t MakeFontTableTag(char a, char b, char c, char d) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(d));
}

constexpr uint32_t kFontTableName = MakeFontTableTag('n', 'a', 'm', 'e');
// In place of a tag: the whole font file.
constexpr uint32_t kFontWholeFile = 0;

class FontCatalog {
public:
    virtual ~FontCatalog() = default;

    // Every face, in an order that depends only on the faces (face name, then file).
    virtual const std::vector<CatalogFace>& Faces() const = 0;

    // Reads table `tag` of Faces()[face], or the whole font file for kFontWholeFile.
    // False when the face has no such table or it cannot be read.
    virtual bool ReadFontData(size_t face, uint32_t tag, std::vector<uint8_t>& data) const = 0;
};

// The faces that the system's font configuration lists.
std::unique_ptr<FontCatalog> CreateSystemFontCatalog();

#ifndef _WIN32
// The faces of exactly these font files, none of the system's (fontconfig's file scanning).
std::unique_ptr<FontCatalog> CreateFontCatalogForFiles(const std::vector<std::string>& files);
#endif
