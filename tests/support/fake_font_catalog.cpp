/*
 * Makes font data in memory for tests and serves it through the FontCatalog interface; a separate
 * helper lists real font files found on disk. AddFace stores a face and its tables under one
 * index, which the caller then uses to read the face, make it fail or ask how often it was read.
 * The TrueType helper encodes its names as UTF-16BE, packs them into a name table and passes that
 * to AddFace, while the Type 1 helper passes the whole file under a tag of its own. ReadFontData
 * looks the tag up and counts the call even if it fails.
 */
#include "support/fake_font_catalog.h"

#include <filesystem>
#include <utility>

namespace rgtest {

namespace {

// High byte first, so 0x0409 becomes 04 09. Anything above 65535 loses its upper bits, so counts,
// lengths and offsets in a table must stay below that.
void PutBigEndian16(std::vector<uint8_t>& out, size_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

std::vector<uint8_t> Utf16BeBytes(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    // Works on code units: a character outside the basic plane comes out as its two surrogates,
    // four bytes in all. No byte order mark is written.
    for (char16_t unit : text) {
        PutBigEndian16(bytes, unit);
    }
    return bytes;
}

std::vector<uint8_t> BuildNameTable(const std::vector<NameRecord>& records) {
    std::vector<uint8_t> table;
    PutBigEndian16(table, 0);  // format
    PutBigEndian16(table, records.size());
    // Where the strings begin: after the 6-byte header and 12 bytes for each record, so at 30 for
    // two records.
    PutBigEndian16(table, 6 + 12 * records.size());
    // Kept apart from the table because the offsets in the records count from the start of the
    // string area.
    std::vector<uint8_t> storage;
    for (const NameRecord& record : records) {
        PutBigEndian16(table, record.platformId);
        PutBigEndian16(table, record.encodingId);
        PutBigEndian16(table, record.languageId);
        PutBigEndian16(table, record.nameId);
        PutBigEndian16(table, record.bytes.size());
        // The size before this string is appended is its offset: strings of 10 and 8 bytes get
        // offsets 0 and 10.
        PutBigEndian16(table, storage.size());
        storage.insert(storage.end(), record.bytes.begin(), record.bytes.end());
    }
    table.insert(table.end(), storage.begin(), storage.end());
    return table;
}

std::vector<std::string> TestFontFiles(std::vector<std::string>* missing) {
    static const char* const kFiles[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Italic.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-BoldItalic.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
        "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf",
        "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Bold.otf",
        "/usr/share/fonts/opentype/urw-base35/URWBookman-Light.otf",
        "/usr/share/fonts/opentype/urw-base35/URWBookman-Demi.otf",
        // One face in three formats: OpenType, and Type 1 twice.
        "/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf",
        "/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf",
        "/usr/share/fonts/type1/urw-base35/URWGothic-Book.t1",
        "/usr/share/fonts/type1/urw-base35/URWGothic-Demi.t1",
        "/usr/share/fonts/X11/Type1/URWGothic-Book.pfb",
        "/usr/share/fonts/X11/Type1/URWGothic-Demi.pfb",
        "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb",
        "/usr/share/fonts/X11/Type1/NimbusSans-Bold.pfb",
        "/usr/share/fonts/X11/Type1/NimbusSans-Italic.pfb",
        "/usr/share/fonts/X11/Type1/C059-Roman.pfb",
    };
    std::vector<std::string> files;
    for (const char* file : kFiles) {
        // With an error code the check does not throw; a path that cannot be examined counts as
        // not installed.
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error)) {
            files.emplace_back(file);
        } else if (missing != nullptr) {
            missing->emplace_back(file);
        }
    }
    return files;
}

size_t FakeFontCatalog::AddFace(CatalogFace face, std::map<uint32_t, std::vector<uint8_t>> tables) {
    // The two vectors grow in step, so one index finds both a face and its tables. Faces are not
    // removed, so an index stays valid.
    m_Faces.push_back(std::move(face));
    m_Tables.push_back(std::move(tables));
    return m_Faces.size() - 1;
}

size_t FakeFontCatalog::AddTrueTypeFace(std::u16string faceName, int32_t weight, bool italic,
                                        const std::vector<std::u16string>& postScriptNames) {
    // Name id 1 is the family name and 6, below, the PostScript name. The other fields keep the
    // defaults of NameRecord. With no PostScript names given, the table has just the family
    // record.
    std::vector<NameRecord> records{{1, Utf16BeBytes(faceName)}};
    for (const std::u16string& name : postScriptNames) {
        records.push_back({6, Utf16BeBytes(name)});
    }
    // Moving faceName is fine here because the records already hold its text as bytes.
    return AddFace({std::move(faceName), weight, italic, FontKind::TrueType},
                   {{kFontTableName, BuildNameTable(records)}});
}

size_t FakeFontCatalog::AddType1Face(std::u16string faceName, int32_t weight, bool italic,
                                     std::string_view data) {
    return AddFace({std::move(faceName), weight, italic, FontKind::Type1},
                   {{kFontWholeFile, std::vector<uint8_t>(data.begin(), data.end())}});
}

int FakeFontCatalog::ReadCount(size_t face) const {
    const auto it = m_Reads.find(face);
    // Looks the face up without inserting it, so asking about a face that was not read gives 0 and
    // changes nothing.
    return it == m_Reads.end() ? 0 : it->second;
}

bool FakeFontCatalog::ReadFontData(size_t face, uint32_t tag, std::vector<uint8_t>& data) const {
    // Cleared first, so a failed read leaves no bytes of an earlier one behind.
    data.clear();
    // Counted before the checks, so failed reads, unknown tags and indexes out of range are
    // included.
    ++m_Reads[face];
    if (face >= m_Tables.size() || m_Failing.count(face) != 0) {
        return false;
    }
    const auto it = m_Tables[face].find(tag);
    if (it == m_Tables[face].end()) {
        return false;
    }
    data = it->second;
    return true;
}

}  // namespace rgtest
