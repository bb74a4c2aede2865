/*
 * Exercises an exporter that keeps the records it is given, so that a test can ask for their tags,
 * decoded fields, text, printed dump and framed bytes. WriteStory lays down a shared prefix of six
 * records with two levels left open, and the tests finish it in different ways: two closes balance
 * it, while other tails must make the level check fail. The remaining tests give payloads that
 * break their tag's rule and check that no record is taken before the exporter is started.
 */
#include "support/recording_exporter.h"

#include <gtest/gtest.h>

#include "qnd/quenda_file_record.h"
#include "qnd/record_tags.h"

namespace {

using rgtest::RecordingExporter;

// The ASSERT macros need a void function, and a failed one leaves just this helper, so the calling
// test carries on with a shorter record list.
void WriteText(RecordingExporter& out, const std::u16string& text) {
    CQuendaFileRecord record(REC_TEXT_STRING, -1);
    ASSERT_TRUE(record.Init(false));
    // The count is in UTF-16 units, not bytes: "Hi " passes 3 and the dump shows size=6.
    ASSERT_TRUE(record.WriteWCHARs(text.data(), static_cast<uint32_t>(text.size())));
    ASSERT_TRUE(out.WriteRecord(&record));
}

void WriteStory(RecordingExporter& out) {
    // Twelve bytes hold exactly the three 32-bit values written below.
    CQuendaFileRecord story(REC_TEXT_STORY, 12);
    ASSERT_TRUE(story.Init(false));
    ASSERT_TRUE(story.WriteINT32(1000) && story.WriteINT32(-2000) && story.WriteINT32(0));
    int32_t number = 0;
    ASSERT_TRUE(out.WriteRecord(&story, &number));
    EXPECT_EQ(number, 1);
    ASSERT_TRUE(out.WriteZeroSizeRecord(REC_OPEN_LEVEL));
    ASSERT_TRUE(out.WriteZeroSizeRecord(REC_TEXT_LINE));
    ASSERT_TRUE(out.WriteZeroSizeRecord(REC_OPEN_LEVEL));
    WriteText(out, u"Hi ");
    CQuendaFileRecord unit(REC_TEXT_CHAR, 2);
    ASSERT_TRUE(unit.Init(false));
    ASSERT_TRUE(unit.WriteWCHAR(u'\u00E9'));
    ASSERT_TRUE(out.WriteRecord(&unit));
}

TEST(RecordingExporter, KeepsDecodesAndPrintsRecordsByLevel) {
    RecordingExporter out;
    WriteStory(out);
    ASSERT_TRUE(out.WriteZeroSizeRecord(REC_CLOSE_LEVEL));
    ASSERT_TRUE(out.WriteZeroSizeRecord(REC_CLOSE_LEVEL));

    EXPECT_TRUE(out.LevelsBalanced());
    EXPECT_EQ(out.GetRecordCount(), 8u);
    EXPECT_EQ(out.Tags(), (std::vector<uint32_t>{2100, 1, 2200, 1, 2201, 2202, 0, 0}));
    EXPECT_EQ(out.Text(), u"Hi \u00E9");
    EXPECT_EQ(out.WithTag(REC_TEXT_STORY).at(0)->Int("y"), -2000);
    // An open and its close print at the same indent, with the records between them two spaces
    // deeper: #4 and #7 enclose #5 and #6.
    EXPECT_EQ(out.Dump(),
              "#1 2100 REC_TEXT_STORY size=12 x=1000 y=-2000 value=0\n"
              "#2 1 REC_OPEN_LEVEL\n"
              "  #3 2200 REC_TEXT_LINE\n"
              "  #4 1 REC_OPEN_LEVEL\n"
              "    #5 2201 REC_TEXT_STRING size=6 text=u\"Hi \"\n"
              "    #6 2202 REC_TEXT_CHAR size=2 text=u\"\xC3\xA9\"\n"
              "  #7 0 REC_CLOSE_LEVEL\n"
              "#8 0 REC_CLOSE_LEVEL\n");

    // The framed records read back through the reader as the same records.
    std::vector<uint8_t> bytes = out.Bytes();
    // Tag 3 with size 0, both little-endian. The story has no end record, so one is added by hand
    // before the reader is asked for a complete document.
    const uint8_t end[8] = {3, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), std::begin(end), std::end(end));
    const QndDocument document = ReadQnd(bytes);
    EXPECT_TRUE(document.complete);
    EXPECT_EQ(document.Record(6).Text("text"), u"\u00E9");
}

TEST(RecordingExporter, LevelCheckFailsOnEveryImbalance) {
    struct Case {
        const char* name;
        std::vector<uint32_t> tail;  // after a story with two levels open
        const char* problem;
    };
    // WriteStory ends at #6, so a tail starts at #7. In the last case two closes, a string and an
    // open take #7 to #10, and #11 is the open that follows an open.
    const Case cases[] = {
        {"inner level left open", {REC_CLOSE_LEVEL}, "1 levels are still open"},
        {"one close too many", {0, 0, 0}, "#9 closes a level where none is open"},
        {"open after open", {0, 0, 2201, 1, 1, 0, 0}, "#11 opens a level with no record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingExporter out;
        WriteStory(out);
        for (uint32_t tag : c.tail) {
            ASSERT_TRUE(out.WriteZeroSizeRecord(tag));
        }
        const testing::AssertionResult balanced = out.LevelsBalanced();
        EXPECT_FALSE(balanced);
        EXPECT_NE(std::string(balanced.message()).find(c.problem), std::string::npos)
            << balanced.message();
    }
}

TEST(RecordingExporter, PayloadThatBreaksItsTagsRuleIsAFault) {
    RecordingExporter out;
    CQuendaFileRecord shortStory(REC_TEXT_STORY, 4);
    ASSERT_TRUE(shortStory.Init(true));
    // A wrong size does not make the write fail: the record is kept and the fault is listed.
    ASSERT_TRUE(out.WriteRecord(&shortStory));
    ASSERT_TRUE(out.WriteZeroSizeRecord(99999));
    ASSERT_EQ(out.Faults().size(), 2u);
    EXPECT_NE(out.Faults()[0].find("the tag's size is 12"), std::string::npos);
    EXPECT_NE(out.Faults()[1].find("unknown tag"), std::string::npos);
    EXPECT_FALSE(out.LevelsBalanced());
}

TEST(RecordingExporter, AnUnstartedOneTakesOneStartAndNoRecordBefore) {
    // Passing false leaves the exporter unstarted; one made without an argument takes records at
    // once.
    RecordingExporter out(false);
    EXPECT_FALSE(out.WriteZeroSizeRecord(REC_TEXT_LINE));
    EXPECT_TRUE(out.StartExportToMemory());
    EXPECT_FALSE(out.StartExportToMemory());
    EXPECT_TRUE(out.WriteZeroSizeRecord(REC_TEXT_LINE));
    // The write refused before the start is not counted.
    EXPECT_EQ(out.GetRecordCount(), 1u);
}

}  // namespace
