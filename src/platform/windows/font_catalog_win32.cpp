// The installed fonts through GDI: the families and their styles from EnumFontFamiliesEx, a
// face's tables from GetFontData on a memory device context.
#include <algorithm>
#include <tuple>

#include "platform/services.h"

namespace {

struct EnumContext {
    std::vector<CatalogFace>* faces;
    std::vector<std::u16string>* families;
};

// The Type 1 flag is tested first and wins over the others. OpenType fonts with PostScript
// outlines are recognised by their own flag and count as TrueType; what is left, such as bitmap
// fonts, is Other.
FontKind KindOf(const NEWTEXTMETRICEXW& metric, DWORD fontType) {
    if ((metric.ntmTm.ntmFlags & NTM_TYPE1) != 0) {
        return FontKind::Type1;
    }
    if ((fontType & TRUETYPE_FONTTYPE) != 0 || (metric.ntmTm.ntmFlags & NTM_PS_OPENTYPE) != 0) {
        return FontKind::TrueType;
    }
    return FontKind::Other;
}

// Collects one family name into the vector whose address came through param. Returning 1 keeps the
// enumeration going; 0 would end it.
int CALLBACK OnFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param) {
    auto* families = reinterpret_cast<std::vector<std::u16string>*>(param);
    const std::u16string name(font->lfFaceName);
    // Vertical variants ("@name") are the same faces turned for vertical text.
    if (!name.empty() && name[0] != u'@') {
        families->push_back(name);
    }
    return 1;
}

int CALLBACK OnStyle(const LOGFONTW* font, const TEXTMETRICW* metric, DWORD fontType,
                     LPARAM param) {
    auto* faces = reinterpret_cast<std::vector<CatalogFace>*>(param);
    CatalogFace face;
    face.faceName = std::u16string(font->lfFaceName).substr(0, kMaxFaceNameUnits);
    // A weight of 0 means "don't care" to GDI and is stored as 400; the rest is held within 100 to
    // 900, so 950 becomes 900.
    face.weight = std::clamp<int32_t>(font->lfWeight == 0 ? 400 : font->lfWeight, 100, 900);
    face.italic = font->lfItalic != 0;
    face.kind = KindOf(*reinterpret_cast<const NEWTEXTMETRICEXW*>(metric), fontType);
    faces->push_back(std::move(face));
    return 1;
}

// Builds the request used both to enumerate and to create fonts. DEFAULT_CHARSET with an empty
// name asks for the families, and with a name for that family's styles in every character set.
LOGFONTW LogFontFor(const std::u16string& family) {
    LOGFONTW font{};
    font.lfCharSet = DEFAULT_CHARSET;
    // copy writes no terminator; the zeroed struct supplies it, which is why one unit of
    // lfFaceName is left free.
    family.copy(font.lfFaceName, std::min<size_t>(family.size(), LF_FACESIZE - 1));
    return font;
}

// The face list is built once in the constructor and not changed afterwards, so an index into
// Faces() stays valid for ReadFontData. The memory device context is shared by the reads, each of
// which selects its own font into it for a while, so reads on one catalogue must not overlap.
class GdiFontCatalog final : public FontCatalog {
public:
    GdiFontCatalog() : m_dc(CreateCompatibleDC(nullptr)) {
        // Without a device context the catalogue is still usable: it lists no faces, and
        // ReadFontData answers false.
        if (m_dc == nullptr) {
            return;
        }
        std::vector<std::u16string> families;
        LOGFONTW any = LogFontFor(u"");
        EnumFontFamiliesExW(m_dc, &any, reinterpret_cast<FONTENUMPROCW>(&OnFamily),
                            reinterpret_cast<LPARAM>(&families), 0);
        // unique removes only neighbouring duplicates, so the names are sorted first. A repeated
        // family would otherwise be enumerated again below.
        std::sort(families.begin(), families.end());
        families.erase(std::unique(families.begin(), families.end()), families.end());
        for (const std::u16string& family : families) {
            LOGFONTW font = LogFontFor(family);
            EnumFontFamiliesExW(m_dc, &font, reinterpret_cast<FONTENUMPROCW>(&OnStyle),
                                reinterpret_cast<LPARAM>(&m_faces), 0);
        }
        // One entry per face: a face is listed once for each character set it covers.
        const auto key = [](const CatalogFace& f) {
            // Sorting and removing duplicates must use this same key, or equal faces might not end
            // up side by side.
            return std::tie(f.faceName, f.weight, f.italic, f.kind);
        };
        std::sort(m_faces.begin(), m_faces.end(),
                  [&](const CatalogFace& a, const CatalogFace& b) { return key(a) < key(b); });
        m_faces.erase(std::unique(m_faces.begin(), m_faces.end(),
                                  [&](const CatalogFace& a, const CatalogFace& b) {
                                      return key(a) == key(b);
                                  }),
                      m_faces.end());
    }

    ~GdiFontCatalog() override {
        if (m_dc != nullptr) {
            DeleteDC(m_dc);
        }
    }

    GdiFontCatalog(const GdiFontCatalog&) = delete;
    GdiFontCatalog& operator=(const GdiFontCatalog&) = delete;

    const std::vector<CatalogFace>& Faces() const override { return m_faces; }

    // Creates the face's font, selects it, and copies one table or the whole file. The tag comes
    // with its first character in the highest byte: "head" is 0x68656164 here and goes to GDI as
    // 0x64616568. On failure data is left empty.
    bool ReadFontData(size_t index, uint32_t tag, std::vector<uint8_t>& data) const override {
        data.clear();
        if (m_dc == nullptr || index >= m_faces.size()) {
            return false;
        }
        const CatalogFace& face = m_faces[index];
        LOGFONTW logical = LogFontFor(face.faceName);
        logical.lfWeight = face.weight;
        logical.lfItalic = face.italic ? TRUE : FALSE;
        const HFONT font = CreateFontIndirectW(&logical);
        if (font == nullptr) {
            return false;
        }
        const HGDIOBJ previous = SelectObject(m_dc, font);
        // GDI substitutes another face for one it cannot make; that face's data is not ours.
        char16_t selected[LF_FACESIZE] = {};
        bool ok = GetTextFaceW(m_dc, LF_FACESIZE, selected) > 0 && face.faceName == selected;
        // GDI takes the tag with its first character in the lowest byte.
        const DWORD table =
            tag == kFontWholeFile
                ? 0
                : ((tag >> 24) | ((tag >> 8) & 0xFF00u) | ((tag << 8) & 0xFF0000u) | (tag << 24));
        // Called without a buffer, GetFontData answers the size needed. Zero counts as failure, as
        // GDI_ERROR does, and the second call must deliver exactly this many bytes.
        const DWORD size = ok ? GetFontData(m_dc, table, 0, nullptr, 0) : GDI_ERROR;
        ok = size != GDI_ERROR && size != 0;
        if (ok) {
            data.resize(size);
            ok = GetFontData(m_dc, table, 0, data.data(), size) == size;
        }
        // The old font goes back first, because GDI does not delete a font that is still selected
        // into a device context. Failed reads pass through here too, so the font is not leaked.
        SelectObject(m_dc, previous);
        DeleteObject(font);
        if (!ok) {
            data.clear();
        }
        return ok;
    }

private:
    HDC m_dc;
    std::vector<CatalogFace> m_faces;
};

}  // namespace

// Enumerates the fonts before returning, so each call repeats that work and makes a separate
// catalogue.
std::unique_ptr<FontCatalog> CreateSystemFontCatalog() {
    return std::make_unique<GdiFontCatalog>();
}
