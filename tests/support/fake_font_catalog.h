// A font catalogue made in the test: faces with the tables the test gives them, reads that
// can be made to fail, and a count of reads. Faces enumerate in the order they were added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace rgtest {

// One record of an sfnt 'name' table; `bytes` is the string as stored.
struct NameRecord {
    uint16_t nameId = 6;
    std::vector<uint8_t> bytes;
    uint16_t platformId = 3;
    uint16_t encodingId = 1;
    uint16_t languageId = 0x0409;
};

std::vector<uint8_t> Utf16BeBytes(std::u16string_view text);
// Records in order, strings stored one after the other in the same order.
std::vector<uint8_t> BuildNameTable(const std::vector<NameRecord>& records);

// Font files of fonts-dejavu-core, fonts-liberation and fonts-urw-base35 (TrueType, OpenType
// and Type 1) for the tests that read real fonts; `missing` gets those not installed.
std::vector<std::string> TestFontFiles(std::vector<std::string>* missing = nullptr);

class FakeFontCatalog : public FontCatalog {
public:
    // Returns the face's index in Faces().
    size_t AddFace(CatalogFace face, std::map<uint32_t, std::vector<uint8_t>> tables);
    // A TrueType face whose name table holds one UTF-16BE PostScript-name record per entry.
    size_t AddTrueTypeFace(std::u16string faceName, int32_t weight, bool italic,
                           const std::vector<std::u16string>& postScriptNames);
    // A Type 1 face whose whole-file data is `data`.
    size_t AddType1Face(std::u16string faceName, int32_t weight, bool italic,
                        std::string_view data);

    void FailReads(size_t face) { m_Failing.insert(face); }
    int ReadCount(size_t face) const;

    const std::vector<CatalogFace>& Faces() const override { return m_Faces; }
    bool ReadFontData(size_t face, uint32_t tag, std::vector<uint8_t>& data) const override;

private:
    std::vector<CatalogFace> m_Faces;
    std::vector<std::map<uint32_t, std::vector<uint8_t>>> m_Tables;
    std::set<size_t> m_Failing;
    mutable std::map<size_t, int> m_Reads;
};

}  // namespace rgtest
