// Maps the PostScript font names of Photoshop text to installed face names, weights and
// styles; names that are not installed get a face made up from the name itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/services.h"
#include "platform/win32.h"

struct FontFaceInfo {
    std::u16string faceName;
    std::u16string postScriptName;
    std::u16string faceKey;  // faceName, ASCII lower case
    int32_t weight = 0;
    BYTE bold = 0;
    BYTE italic = 0;

    // A face is (faceKey up to its first zero unit, weight, italic).
    bool operator<(const FontFaceInfo& other) const;
};

using FontFaceSet = std::set<FontFaceInfo>;
using FontsByPostScriptName = std::map<std::u16string, FontFaceInfo>;

struct FontEnumContext {
    FontFaceSet* faces;
    FontsByPostScriptName* byPostScriptName;
    const FontCatalog* catalog;
};

class CFontMapper {
public:
    CFontMapper();
    // A mapper that builds from `catalog` instead of the process's default catalogue.
    explicit CFontMapper(std::shared_ptr<const FontCatalog> catalog);
    virtual ~CFontMapper();
    CFontMapper(const CFontMapper&) = delete;
    CFontMapper& operator=(const CFontMapper&) = delete;

    void SetFontCatalog(std::shared_ptr<const FontCatalog> catalog);

    // Fills the tables from the installed fonts; g_DataLittleEndian is as before on return.
    void BuildFontTable();

    // An empty name gives an empty face and leaves `weight` as it was.
    std::u16string MapPostScriptName(std::u16string name, int32_t& weight, BYTE& bold,
                                     BYTE& italic);
    // The same through the thread's ANSI code page.
    std::string MapPostScriptNameA(const std::string& name, int32_t& weight, BYTE& bold,
                                   BYTE& italic);

    const FontFaceSet& Faces() const { return faces; }
    const FontsByPostScriptName& ByPostScriptName() const { return byPostScriptName; }

    static std::u16string GuessFontFromPostScriptName(std::u16string name, int32_t& weight,
                                                      BYTE& italic);
    // True when `text` ended with `suffix` exactly (case-sensitive), which is then removed.
    static bool StripSuffix(std::u16string& text, const std::u16string& suffix);

private:
    static void AddFont(FontEnumContext* context, const std::u16string& faceName, int32_t weight,
                        BYTE italic, const std::u16string& postScriptName);
    static void EnumerateFontFamilies(const std::u16string& familyName, FontEnumContext* context);
    // Both answer 1 to continue the enumeration, 0 to stop it.
    static int32_t EnumFamilyProc(size_t face, FontEnumContext* context);
    static int32_t EnumFaceProc(size_t face, FontEnumContext* context);
    static int32_t AddType1Font(size_t face, FontEnumContext* context);
    static int32_t AddTrueTypeFont(size_t face, FontEnumContext* context);

    FontFaceSet faces;
    FontsByPostScriptName byPostScriptName;
    std::shared_ptr<const FontCatalog> m_Catalog;
};

// Lower-cased family names already enumerated in the current build.
extern std::set<std::u16string> g_SeenFontFamilies;
extern CFontMapper g_FontMapper;
extern BYTE g_FontMapperBuilt;

// The catalogue that mappers without one of their own build from; null restores the
// system's installed fonts.
void SetDefaultFontCatalog(std::shared_ptr<const FontCatalog> catalog);
// That catalogue, or the system's installed fonts (read once per process) when none is set.
std::shared_ptr<const FontCatalog> CurrentFontCatalog();
