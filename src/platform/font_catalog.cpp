// Linux font catalogue: fontconfig lists the font files, FreeType reads each face.
#include "platform/font_catalog.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TYPE1_TABLES_H

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace {

// The index picks one face inside a file that can hold several, such as a collection.
struct FaceSource {
    std::string file;
    int32_t index = 0;
};

// A face opened for as long as the object lives.
class OpenFace {
public:
    // Failure to open leaves a null face, which callers must test through get(); a null library,
    // left when FreeType didn't start, ends the same way.
    OpenFace(FT_Library library, const FaceSource& source) {
        if (library == nullptr ||
            FT_New_Face(library, source.file.c_str(), source.index, &m_Face) != 0) {
            m_Face = nullptr;
        }
    }
    ~OpenFace() {
        if (m_Face != nullptr) {
            FT_Done_Face(m_Face);
        }
    }
    // A copy would hold the same FT_Face, and both destructors would then release it.
    OpenFace(const OpenFace&) = delete;
    OpenFace& operator=(const OpenFace&) = delete;

    FT_Face get() const { return m_Face; }

private:
    FT_Face m_Face = nullptr;
};

// Names that agree in their first 31 units become equal here; a 40-unit name loses its last 9.
std::u16string CutFaceName(std::u16string name) {
    if (name.size() > kMaxFaceNameUnits) {
        name.resize(kMaxFaceNameUnits);
    }
    return name;
}

// FreeType's own family name: ASCII in practice, widened byte by byte.
std::u16string WidenFamilyName(const char* name) {
    std::u16string wide;
    // The cast to unsigned char keeps bytes above 0x7F positive: where char is signed, 0xE9 would
    // otherwise widen to 0xFFE9. A null name gives an empty string.
    for (const char* p = name; p != nullptr && *p != 0; ++p) {
        wide.push_back(static_cast<unsigned char>(*p));
    }
    return wide;
}

// The legacy family name (name id 1) of the Windows platform, US English preferred.
std::u16string WindowsFamilyName(FT_Face face) {
    std::u16string chosen;
    bool haveAny = false;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.platform_id != TT_PLATFORM_MICROSOFT ||
            name.name_id != TT_NAME_ID_FONT_FAMILY) {
            continue;
        }
        // Symbol, Unicode BMP and full-repertoire encodings are UTF-16BE; the legacy
        // double-byte ones are not.
        if (name.encoding_id != TT_MS_ID_SYMBOL_CS && name.encoding_id != TT_MS_ID_UNICODE_CS &&
            name.encoding_id != TT_MS_ID_UCS_4) {
            continue;
        }
        const bool usEnglish = name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES;
        // The first usable record of another language is only a fallback. With German, French and
        // US English records in that order, German is taken, French is skipped, and US English
        // replaces German and ends the search.
        if (haveAny && !usEnglish) {
            continue;
        }
        std::u16string text;
        // The string is counted in bytes and has no terminator. Two bytes make one unit, high byte
        // first, so 0x00 0x41 becomes 0x0041, and an odd last byte is ignored.
        for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
            const char16_t unit = static_cast<char16_t>((name.string[k] << 8) | name.string[k + 1]);
            if (unit == 0) {
                break;
            }
            text.push_back(unit);
        }
        chosen = std::move(text);
        haveAny = true;
        if (usEnglish) {
            break;
        }
    }
    if (!haveAny) {
        return WidenFamilyName(face->family_name);
    }
    return chosen;
}

// Scans the fonts once, in the constructor, and keeps only descriptions and file locations. Font
// data isn't cached: ReadFontData opens the file again on each call.
class FreeTypeFontCatalog final : public FontCatalog {
public:
    // The configuration is used only during construction, so the caller may destroy it afterwards.
    // When FreeType doesn't start or the configuration is null, the catalog is still valid but
    // empty.
    explicit FreeTypeFontCatalog(FcConfig* config) {
        if (FT_Init_FreeType(&m_Library) != 0) {
            m_Library = nullptr;
            return;
        }
        if (config != nullptr) {
            Load(config);
        }
    }
    ~FreeTypeFontCatalog() override {
        if (m_Library != nullptr) {
            FT_Done_FreeType(m_Library);
        }
    }
    FreeTypeFontCatalog(const FreeTypeFontCatalog&) = delete;
    FreeTypeFontCatalog& operator=(const FreeTypeFontCatalog&) = delete;

    const std::vector<CatalogFace>& Faces() const override { return m_Faces; }

    bool ReadFontData(size_t face, uint32_t tag, std::vector<uint8_t>& data) const override {
        data.clear();
        // A face number past the end fails with empty data.
        if (face >= m_Sources.size()) {
            return false;
        }
        const FaceSource& source = m_Sources[face];
        // Handled before FreeType is involved, so it also works for faces that aren't sfnt. For a
        // collection it returns the complete file, whichever of its faces was asked for.
        if (tag == kFontWholeFile) {
            return ReadFile(source.file, data);
        }
        OpenFace open(m_Library, source);
        if (open.get() == nullptr || !FT_IS_SFNT(open.get())) {
            return false;
        }
        // FreeType is asked twice: with a null buffer it only reports the table's length, then the
        // second call fills the buffer sized from it. A table of length 0 skips the second call
        // and succeeds with empty data.
        FT_ULong length = 0;
        if (FT_Load_Sfnt_Table(open.get(), tag, 0, nullptr, &length) != 0) {
            return false;
        }
        data.resize(length);
        if (length != 0 && FT_Load_Sfnt_Table(open.get(), tag, 0, data.data(), &length) != 0) {
            data.clear();
            return false;
        }
        return true;
    }

private:
    static bool ReadFile(const std::string& path, std::vector<uint8_t>& data) {
        // Opening at the end makes tellg return the file size; the seek below goes back to the
        // start before reading.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) {
            return false;
        }
        const std::streamoff size = in.tellg();
        if (size < 0) {
            return false;
        }
        data.resize(static_cast<size_t>(size));
        in.seekg(0);
        // A short read counts as failure, and the partly filled buffer is cleared so that the
        // caller doesn't see truncated data.
        if (size != 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) {
            data.clear();
            return false;
        }
        return true;
    }

    void Load(FcConfig* config) {
        // (file, index) -> fontconfig's weight, which only non-sfnt faces need.
        std::map<std::pair<std::string, int32_t>, int32_t> sources;
        // A pattern without properties matches every font in the configuration; the object set
        // names the properties that each result carries.
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, nullptr);
        FcFontSet* set = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
        for (int i = 0; set != nullptr && i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
                file == nullptr) {
                continue;
            }
            if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) {
                index = 0;
            }
            // Named instances of a variable font repeat the default instance's tables.
            if (index < 0 || (index >> 16) != 0) {
                continue;
            }
            int fcWeight = FC_WEIGHT_REGULAR;
            // fontconfig has its own weight scale, so the value is converted to the OpenType one:
            // its regular 80 becomes 400 and its bold 200 becomes 700.
            const int32_t weight =
                FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &fcWeight) == FcResultMatch
                    ? FcWeightToOpenType(fcWeight)
                    : 400;
            // The file name belongs to the pattern, so it is copied before the set is destroyed
            // below. A file and index listed twice keep their first entry.
            sources.emplace(std::make_pair(std::string(reinterpret_cast<char*>(file)), index),
                            weight);
        }
        if (set != nullptr) {
            FcFontSetDestroy(set);
        }
        if (objects != nullptr) {
            FcObjectSetDestroy(objects);
        }
        if (pattern != nullptr) {
            FcPatternDestroy(pattern);
        }

        // These two vectors run in step: entry i of both describes the same face, and a face that
        // Describe rejects enters neither.
        std::vector<std::pair<CatalogFace, FaceSource>> faces;
        std::vector<Identity> identities;
        for (const auto& [key, fcWeight] : sources) {
            FaceSource source{key.first, key.second};
            CatalogFace face;
            Identity identity;
            if (Describe(source, fcWeight, face, identity)) {
                faces.emplace_back(std::move(face), std::move(source));
                identities.push_back(std::move(identity));
            }
        }
        // Has to come before the sort, which reorders only the faces and would break their pairing
        // with the identities.
        DropCopiesWithoutOs2(faces, identities);
        // File and index together are unique, as they were the map's key, so no two entries tie
        // and the order is the same on each run.
        std::sort(faces.begin(), faces.end(), [](const auto& a, const auto& b) {
            return std::tie(a.first.faceName, a.second.file, a.second.index) <
                   std::tie(b.first.faceName, b.second.file, b.second.index);
        });
        for (auto& [face, source] : faces) {
            m_Faces.push_back(std::move(face));
            m_Sources.push_back(std::move(source));
        }
    }

    // What tells the copies of one face apart when it is installed in several formats.
    struct Identity {
        std::string postScriptKey;  // ASCII lower case; empty when the face has none
        bool hasOs2 = false;
    };

    // A face installed in several formats (Type 1 beside OpenType, say) would show its weight
    // twice, once as the format without an OS/2 table guesses it: only the copies with the
    // table stay where there is one.
    static void DropCopiesWithoutOs2(std::vector<std::pair<CatalogFace, FaceSource>>& faces,
                                     const std::vector<Identity>& identities) {
        std::set<std::string> withOs2;
        for (const Identity& identity : identities) {
            // Faces without a PostScript name are left out, or all of them would pass for copies
            // of one another.
            if (identity.hasOs2 && !identity.postScriptKey.empty()) {
                withOs2.insert(identity.postScriptKey);
            }
        }
        std::vector<std::pair<CatalogFace, FaceSource>> kept;
        for (size_t i = 0; i < faces.size(); ++i) {
            // With a Type 1 and an OpenType copy of one name, the Type 1 copy goes if only the
            // other has the table. Two copies that both lack it stay when no third one has it.
            if (identities[i].hasOs2 || withOs2.count(identities[i].postScriptKey) == 0) {
                kept.push_back(std::move(faces[i]));
            }
        }
        faces = std::move(kept);
    }

    // Fills in the description and the identity of one face. False means that the file couldn't be
    // opened or no family name was found, and Load then leaves the face out.
    bool Describe(const FaceSource& source, int32_t fcWeight, CatalogFace& out,
                  Identity& identity) const {
        OpenFace open(m_Library, source);
        FT_Face face = open.get();
        if (face == nullptr) {
            return false;
        }
        if (const char* name = FT_Get_Postscript_Name(face); name != nullptr) {
            for (const char* p = name; *p != 0; ++p) {
                const char c = *p;
                // Lower case by ASCII arithmetic ('A' is 65, 'a' is 97), independent of the
                // locale, so that copies whose names differ only in case still match.
                identity.postScriptKey.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32)
                                                                      : c);
            }
        }
        const bool styleBold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        const bool styleItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        if (FT_IS_SFNT(face)) {
            out.kind = FontKind::TrueType;
            out.faceName = WindowsFamilyName(face);
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            // FreeType marks a missing OS/2 table with version 0xFFFF, so a non-null pointer alone
            // doesn't prove that the face has one.
            if (os2 != nullptr && os2->version != 0xFFFF) {
                identity.hasOs2 = true;
                out.weight = os2->usWeightClass;
                // Bit 0 of fsSelection is the italic flag.
                out.italic = (os2->fsSelection & 1) != 0;
            } else {
                // Without the table only the style flags are left, so the weight can be no finer
                // than regular or bold.
                out.weight = styleBold ? 700 : 400;
                out.italic = styleItalic;
            }
        } else {
            const char* format = FT_Get_Font_Format(face);
            out.kind = (format != nullptr && std::strcmp(format, "Type 1") == 0) ? FontKind::Type1
                                                                                 : FontKind::Other;
            out.faceName = WidenFamilyName(face->family_name);
            // Already on the OpenType scale, as Load converted it.
            out.weight = fcWeight;
            // fontconfig takes the weight names it does not know for medium; "Roman" and
            // "Normal" are the regular weight of many Type 1 families.
            PS_FontInfoRec info;
            if (FT_Get_PS_Font_Info(face, &info) == 0 && info.weight != nullptr &&
                (std::strcmp(info.weight, "Roman") == 0 ||
                 std::strcmp(info.weight, "Normal") == 0)) {
                out.weight = 400;
            }
            out.italic = styleItalic;
        }
        // Cutting comes last so that it covers the names of both branches.
        out.faceName = CutFaceName(std::move(out.faceName));
        return !out.faceName.empty();
    }

    FT_Library m_Library = nullptr;
    // m_Sources[i] is the file behind m_Faces[i], which is what lets ReadFontData take a position
    // in Faces(); both must be changed together.
    std::vector<CatalogFace> m_Faces;
    std::vector<FaceSource> m_Sources;
};

}  // namespace

std::unique_ptr<FontCatalog> CreateSystemFontCatalog() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    auto catalog = std::make_unique<FreeTypeFontCatalog>(config);
    if (config != nullptr) {
        FcConfigDestroy(config);
    }
    return catalog;
}

std::unique_ptr<FontCatalog> CreateFontCatalogForFiles(const std::vector<std::string>& files) {
    // A newly created configuration lists no fonts, so only the files added below are found;
    // FcInitLoadConfigAndFonts, in contrast, brings in the system's.
    FcConfig* config = FcConfigCreate();
    if (config != nullptr) {
        for (const std::string& file : files) {
            // The result isn't checked: a file that fontconfig can't scan adds no face, and the
            // others still load.
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
        }
    }
    auto catalog = std::make_unique<FreeTypeFontCatalog>(config);
    if (config != nullptr) {
        FcConfigDestroy(config);
    }
    return catalog;
}
