/*
 * Builds two tables from a font catalogue and answers PostScript names from them. BuildFontTable
 * runs the enumeration, which feeds AddFont, and then works out the bold flags in a second pass,
 * because they depend on all the weights of a face. MapPostScriptName looks a name up and falls
 * back to a guess, so before a build every name is guessed. The enumeration shares
 * g_SeenFontFamilies across the process, so two builds must not overlap.
 */
#include "fonts/font_mapper.h"

#include <set>
#include <string_view>
#include <utility>

#include "base/byte_order.h"
#include "fonts/font_text.h"
#include "platform/win32.h"

using fontmap::AnsiToUtf16;
using fontmap::AsciiLowerCase;
using fontmap::Utf16ToNarrow;

// Constructed in this order at load and destroyed in reverse at unload.
std::set<std::u16string> g_SeenFontFamilies;

namespace {

std::shared_ptr<const FontCatalog> g_DefaultFontCatalog;

}  // namespace

// The PostScript name takes no part, so a set holds one entry per face even when its font carries
// several names. Italic compares as zero or nonzero.
bool FontFaceInfo::operator<(const FontFaceInfo& other) const {
    const std::u16string_view key(faceKey.c_str());
    const std::u16string_view otherKey(other.faceKey.c_str());
    if (const int order = key.compare(otherKey); order != 0) {
        return order < 0;
    }
    if (weight != other.weight) {
        return weight < other.weight;
    }
    return italic == 0 && other.italic != 0;
}

CFontMapper::CFontMapper() = default;

CFontMapper::CFontMapper(std::shared_ptr<const FontCatalog> catalog)
    : m_Catalog(std::move(catalog)) {}

CFontMapper::~CFontMapper() = default;

void CFontMapper::SetFontCatalog(std::shared_ptr<const FontCatalog> catalog) {
    m_Catalog = std::move(catalog);
}

void SetDefaultFontCatalog(std::shared_ptr<const FontCatalog> catalog) {
    g_DefaultFontCatalog = std::move(catalog);
}

std::shared_ptr<const FontCatalog> CurrentFontCatalog() {
    if (g_DefaultFontCatalog) {
        return g_DefaultFontCatalog;
    }
    // Made on the first call that finds no default set, then kept for the life of the process.
    static const std::shared_ptr<const FontCatalog> system = CreateSystemFontCatalog();
    return system;
}

void CFontMapper::BuildFontTable() {
    // The map is emptied too, so that a mapper given another catalogue starts afresh.
    faces.clear();
    byPostScriptName.clear();

    // The mapper's own catalogue wins over the default; with neither, a system one is made for
    // this build alone. This local pointer keeps it alive while the context below holds only a raw
    // one.
    std::shared_ptr<const FontCatalog> catalog = m_Catalog ? m_Catalog : g_DefaultFontCatalog;
    if (!catalog) {
        catalog = CreateSystemFontCatalog();
    }
    {
        // Font tables are big-endian whatever the Photoshop data around this call is.
        ByteOrderGuard bigEndian(0);
        FontEnumContext context{&faces, &byPostScriptName, catalog.get()};
        EnumerateFontFamilies(std::u16string(), &context);
    }

    struct WeightStats {
        int32_t lightest = 0;
        std::set<int32_t> weights;
    };
    std::map<std::u16string, WeightStats> stats;
    for (const FontFaceInfo& face : faces) {
        if (face.postScriptName.empty()) {
            continue;
        }
        auto [it, added] = stats.try_emplace(face.faceName);
        if (added || face.weight < it->second.lightest) {
            it->second.lightest = face.weight;
        }
        it->second.weights.insert(face.weight);
    }
    for (auto& [key, face] : byPostScriptName) {
        const auto it = stats.find(face.faceName);
        const size_t distinct = it == stats.end() ? 0 : it->second.weights.size();
        const int32_t lightest = it == stats.end() ? 0 : it->second.lightest;
        // With weights 400 and 700, the 700 face is bold. A lone 700 is its own lightest and is
        // not, and with 300, 400 and 700 none is, as the weight itself must then tell them apart.
        // Only these entries get the flag; those in `faces` keep 0.
        face.bold = (distinct <= 2 && face.weight != lightest) ? 1 : 0;
    }
}

// The first entry wins in both tables. A second name for the same face is dropped from the set but
// still gets its own key in the map.
void CFontMapper::AddFont(FontEnumContext* context, const std::u16string& faceName, int32_t weight,
                          BYTE italic, const std::u16string& postScriptName) {
    FontFaceInfo info;
    info.faceName = faceName;
    info.postScriptName = postScriptName;
    info.faceKey = AsciiLowerCase(faceName);
    info.weight = weight;
    info.italic = italic;
    context->faces->insert(info);
    context->byPostScriptName->try_emplace(AsciiLowerCase(postScriptName), info);
}

std::u16string CFontMapper::MapPostScriptName(std::u16string name, int32_t& weight, BYTE& bold,
                                              BYTE& italic) {
    // Cleared up front because the guess only ever sets italic to 1.
    bold = 0;
    italic = 0;
    if (name.empty()) {
        return {};
    }
    const auto it = byPostScriptName.find(AsciiLowerCase(name));
    if (it != byPostScriptName.end()) {
        weight = it->second.weight;
        bold = it->second.bold;
        italic = it->second.italic;
        return it->second.faceName;
    }
    std::u16string face = GuessFontFromPostScriptName(std::move(name), weight, italic);
    bold = weight >= 700 ? 1 : 0;
    return face;
}

std::string CFontMapper::MapPostScriptNameA(const std::string& name, int32_t& weight, BYTE& bold,
                                            BYTE& italic) {
    const std::u16string wide =
        AnsiToUtf16(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    return Utf16ToNarrow(CP_THREAD_ACP, MapPostScriptName(wide, weight, bold, italic));
}

// BuildFontTable does not touch this flag, and g_FontMapper starts with empty tables.
BYTE g_FontMapperBuilt = 0;
CFontMapper g_FontMapper;
