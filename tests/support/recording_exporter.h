// An exporter for tests: keeps every record written (number, tag, payload), decodes each with
// the Qnd reader's catalogue and prints them one per line, indented by level, so that a case
// reads as the records it wrote. Nothing reaches a file or stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/qnd_reader/qnd_reader.h"
#include "qnd/qnd_export.h"

namespace rgtest {

class RecordingExporter : public CQndExport {
public:
    // Writers under test are handed a started exporter, so one starts started; made with
    // false, it takes one start of any kind (the stream or file is not touched).
    explicit RecordingExporter(bool started = true) : started_(started) {}

    bool StartExportToStream(IStream* stream) override;
    bool StartExportToFile(const char* path) override;
    bool StartExportToMemory() override;
    bool WriteRecord(CQuendaFileRecord* record, int32_t* number = nullptr) override;
    bool WriteZeroSizeRecord(uint32_t tag, int32_t* number = nullptr) override;
    // The records framed as a Qnd stream, signature first, for the reader's full checks.
    bool GetMemoryBuffer(void** data, uint32_t* size) override;
    uint32_t GetRecordCount() override;
    bool Flush() override;

    // Number, tag, payload, depth and the decoded fields of each record (fields stay empty
    // and `faults` names the record when its payload breaks its tag's rule).
    const std::vector<QndRecord>& Records() const { return records_; }
    std::vector<uint32_t> Tags() const;
    std::vector<const QndRecord*> WithTag(uint32_t tag) const;
    // The UTF-16 units of every 2201 and 2202 record in order, as one text.
    std::u16string Text() const;
    std::vector<uint8_t> Bytes() const;
    // "#12 2201 REC_TEXT_STRING size=4 text=u"Hi"" one per line, two spaces per level.
    std::string Dump() const;
    // Payload faults: unknown tags and payloads their tag's rule refuses.
    const std::vector<std::string>& Faults() const { return faults_; }

    // Every open (1) has a record before it to own it and a close (0) after it, no close
    // comes without an open, and no payload fault was seen. The failure message holds the
    // dump.
    testing::AssertionResult LevelsBalanced() const;

private:
    bool Keep(uint32_t tag, const uint8_t* payload, uint32_t size, int32_t* number);

    bool started_;
    int depth_ = 0;
    std::vector<QndRecord> records_;
    std::vector<std::string> faults_;
    std::vector<uint8_t> framed_;
};

}  // namespace rgtest
