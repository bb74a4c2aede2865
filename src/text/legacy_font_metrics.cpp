// The PANOSE classification of a legacy story's faces, as a logical font of the face name
// (regular weight, upright) selects an installed face and reports its outline metrics.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fonts/font_mapper.h"
#include "fonts/font_text.h"
#include "text/legacy_text_story.h"

namespace {

constexpr uint32_t kFontTableOs2 = MakeFontTableTag('O', 'S', '/', '2');
constexpr size_t kOs2PanoseOffset = 32;
constexpr size_t kLogFontFaceBytes = 31;
constexpr int32_t kRequestedWeight = 400;

// Outline metrics exist for outline faces only; among the faces of the name the upright one
// nearest the regular weight is the one selected.
bool SelectFace(const FontCatalog& catalog, const std::u16string& name, size_t& selected) {
    bool found = false;
    int32_t bestDistance = 0;
    bool bestItalic = false;
    const std::vector<CatalogFace>& faces = catalog.Faces();
    for (size_t i = 0; i < faces.size(); ++i) {
        const CatalogFace& face = faces[i];
        if (face.kind != FontKind::TrueType || !fontmap::EqualsAsciiNoCase(face.faceName, name)) {
            continue;
        }
        const int32_t distance = std::abs(face.weight - kRequestedWeight);
        if (!found || (bestItalic && !face.italic) ||
            (bestItalic == face.italic && distance < bestDistance)) {
            found = true;
            selected = i;
            bestDistance = distance;
            bestItalic = face.italic;
        }
    }
    return found;
}

}  // namespace

void QueryFontOutlineMetrics(const char* faceName, Panose& panose) {
    panose.SetZero();
    if (faceName == nullptr) {
        return;
    }
    const size_t bytes = strnlen(faceName, kLogFontFaceBytes);
    const std::u16string name =
        fontmap::AnsiToUtf16(reinterpret_cast<const uint8_t*>(faceName), bytes);
    const std::shared_ptr<const FontCatalog> catalog = CurrentFontCatalog();
    size_t face = 0;
    if (name.empty() || !catalog || !SelectFace(*catalog, name, face)) {
        return;
    }
    std::vector<uint8_t> os2;
    if (catalog->ReadFontData(face, kFontTableOs2, os2) &&
        os2.size() >= kOs2PanoseOffset + Panose::kSize) {
        std::memcpy(panose.bytes, os2.data() + kOs2PanoseOffset, Panose::kSize);
    }
}
