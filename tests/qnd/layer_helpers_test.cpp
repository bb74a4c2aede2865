/*
 * Checks the layer helpers against tables of inputs and expected results. They split a backslash
 * path into group names and a last name, turn a blend code into a transparency type, and write a
 * layer's flags record. The record test passes in an exporter that keeps a copy of what it is
 * given and returns a settable answer, so the helper's own result can be told from the exporter's.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qnd/layer_helpers.h"
#include "qnd/qnd_export.h"

namespace {

struct SplitCase {
    std::u16string path;
    std::vector<std::u16string> groups;
    std::u16string last;
};

TEST(SplitLayerPath, Cases) {
    const SplitCase cases[] = {
        {u"", {}, u""},
        {u"x", {}, u"x"},
        {u"A\\B\\x", {u"A", u"B"}, u"x"},
        {u"A\\\\B\\x", {u"A\\\\B"}, u"x"},  // a doubled backslash does not separate
        {u"A\\", {}, u"A\\"},               // nor does a final one
        {u"\\x", {u""}, u"x"},              // an empty group name
        {u"A\\\\\\x", {u"A\\\\"}, u"x"},    // doubled, then a separator
        {u"A\\\\", {}, u"A\\\\"},
        {u"A\\B\\", {u"A"}, u"B\\"},
    };
    for (const SplitCase& c : cases) {
        std::u16string path = c.path;
        // Starts non-empty so that a split which only appended would leave "stale" in front and
        // fail. The path goes in whole and comes back as the last name.
        std::vector<std::u16string> groups = {u"stale"};
        SplitLayerPath(path, groups);
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(path, c.last);
    }
}

TEST(BlendModeToTransparencyType, Table) {
    // Codes 19 and 20 repeat the types of 5 and 6, while 21 and -1 pin type 1 just outside the 0
    // to 20 run.
    const std::pair<int32_t, uint8_t> table[] = {
        {0, 1},  {1, 1},  {2, 1},   {3, 1},   {4, 1},   {5, 55}, {6, 52},  {7, 2},
        {8, 3},  {9, 1},  {10, 43}, {11, 46}, {12, 49}, {13, 1}, {14, 61}, {15, 58},
        {16, 1}, {17, 1}, {18, 1},  {19, 55}, {20, 52}, {21, 1}, {-1, 1},
    };
    for (const auto& [code, type] : table) {
        EXPECT_EQ(BlendModeToTransparencyType(code), type) << "blend code " << code;
    }
}

// Collects the records handed to it.
class RecordingExport : public CQndExport {
public:
    bool StartExportToStream(IStream*) override { return false; }
    bool StartExportToFile(const char*) override { return false; }
    bool StartExportToMemory() override { return false; }
    bool WriteRecord(CQuendaFileRecord* record, int32_t* number = nullptr) override {
        const BYTE* data = record->GetBuffer();
        written.push_back({record->GetTag(), std::vector<uint8_t>(data, data + record->GetSize())});
        // Numbers count from 1, since the record has already been added.
        if (number != nullptr) {
            *number = static_cast<int32_t>(written.size());
        }
        return answer;
    }
    bool WriteZeroSizeRecord(uint32_t, int32_t* = nullptr) override { return false; }
    bool GetMemoryBuffer(void**, uint32_t*) override { return false; }
    uint32_t GetRecordCount() override { return static_cast<uint32_t>(written.size()); }
    bool Flush() override { return true; }

    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> written;
    bool answer = true;
};

TEST(WriteLayerFlagsRecord, WritesOnlyWhenNeeded) {
    struct Case {
        bool visible;
        bool second;
        bool written;
        uint8_t flags;
    };
    // Visible adds 1 and second adds 2, so both give 3. Visible alone is the one combination that
    // writes no record.
    const Case cases[] = {
        {true, false, false, 0},
        {false, false, true, 0},
        {true, true, true, 3},
        {false, true, true, 2},
    };
    for (const Case& c : cases) {
        RecordingExport exporter;
        EXPECT_TRUE(WriteLayerFlagsRecord(&exporter, c.visible, c.second));
        ASSERT_EQ(exporter.written.size(), c.written ? 1u : 0u);
        if (c.written) {
            EXPECT_EQ(exporter.written[0].first, 4190u);
            EXPECT_EQ(exporter.written[0].second, std::vector<uint8_t>{c.flags});
        }
    }
    RecordingExport refusing;
    // The first call below writes and so returns the refusal; the second has nothing to write and
    // succeeds without asking.
    refusing.answer = false;
    EXPECT_FALSE(WriteLayerFlagsRecord(&refusing, false, false)) << "the exporter's answer";
    EXPECT_TRUE(WriteLayerFlagsRecord(&refusing, true, false));
}

}  // namespace
