/*
 * Takes the records a writer under test emits, stores a copy of each payload with its nesting
 * depth and decoded fields, and answers queries over that list. Both write calls need a started
 * exporter and end in Keep, which appends to records_ and collects rule breaches in faults_. The
 * queries read those two lists, so they show what has been written up to the moment of the call.
 */
#include "support/recording_exporter.h"

#include "host/qnd_reader/qnd_reader_catalogue.h"
#include "qnd/quenda_file_record.h"

namespace rgtest {

// The pointer is checked for null and otherwise unused. A refused start leaves the state as it
// was, and a second start of any kind is refused.
bool RecordingExporter::StartExportToStream(IStream* stream) {
    if (stream == nullptr || started_) {
        return false;
    }
    started_ = true;
    return true;
}

bool RecordingExporter::StartExportToFile(const char* path) {
    if (path == nullptr || started_) {
        return false;
    }
    started_ = true;
    return true;
}

bool RecordingExporter::StartExportToMemory() {
    if (started_) {
        return false;
    }
    started_ = true;
    return true;
}

// Returns true even for a payload that breaks its tag's rule: the writer sees success, and the
// fault surfaces later through Faults or LevelsBalanced.
bool RecordingExporter::Keep(uint32_t tag, const uint8_t* payload, uint32_t size, int32_t* number) {
    QndRecord record;
    record.number = static_cast<uint32_t>(records_.size() + 1);
    record.tag = tag;
    if (size > 0) {
        record.payload.assign(payload, payload + size);
    }
    // A close lowers the depth before it is stored and an open raises it afterwards, so both sit
    // at their owner's depth: tags 2201, 1, 2202, 0 get depths 0, 0, 1, 0. A stray close stays at
    // 0.
    if (tag == 0 && depth_ > 0) {
        --depth_;
    }
    record.depth = depth_;
    if (tag == 1) {
        ++depth_;
    }
    const std::string where =
        "record #" + std::to_string(record.number) + " (" + std::to_string(tag) + ")";
    if (const QndTagRule* rule = FindQndTagRule(tag)) {
        try {
            // A negative fixedSize means no size check; testing the sign first keeps it from being
            // cast to a huge unsigned number.
            if (rule->fixedSize >= 0 && size != static_cast<uint64_t>(rule->fixedSize)) {
                throw QndPayloadFault("payload of " + std::to_string(size) +
                                      " bytes, the tag's size is " +
                                      std::to_string(rule->fixedSize));
            }
            QndPayloadCursor cursor(record.payload);
            rule->decode(cursor, record.fields);
        } catch (const QndPayloadFault& fault) {
            // Decoding may have filled some fields before it threw. The record itself is kept, so
            // numbering and depth stay in step.
            record.fields.clear();
            faults_.push_back(where + ": " + fault.what());
        }
    } else {
        faults_.push_back(where + ": unknown tag");
    }
    records_.push_back(std::move(record));
    if (number != nullptr) {
        *number = static_cast<int32_t>(records_.size());
    }
    return true;
}

bool RecordingExporter::WriteRecord(CQuendaFileRecord* record, int32_t* number) {
    if (record == nullptr || !started_) {
        return false;
    }
    return Keep(record->GetTag(), record->GetBuffer(), record->GetSize(), number);
}

bool RecordingExporter::WriteZeroSizeRecord(uint32_t tag, int32_t* number) {
    if (!started_) {
        return false;
    }
    return Keep(tag, nullptr, 0, number);
}

bool RecordingExporter::GetMemoryBuffer(void** data, uint32_t* size) {
    if (data == nullptr || size == nullptr || !started_) {
        return false;
    }
    // The caller gets a pointer into framed_, which stays owned here and is replaced by the next
    // call.
    framed_ = Bytes();
    *data = framed_.data();
    *size = static_cast<uint32_t>(framed_.size());
    return true;
}

uint32_t RecordingExporter::GetRecordCount() {
    return static_cast<uint32_t>(records_.size());
}

bool RecordingExporter::Flush() {
    return started_;
}

std::vector<uint32_t> RecordingExporter::Tags() const {
    std::vector<uint32_t> tags;
    for (const QndRecord& record : records_) {
        tags.push_back(record.tag);
    }
    return tags;
}

// The pointers lead into records_, so a later write may reallocate the list and leave them
// dangling.
std::vector<const QndRecord*> RecordingExporter::WithTag(uint32_t tag) const {
    std::vector<const QndRecord*> found;
    for (const QndRecord& record : records_) {
        if (record.tag == tag) {
            found.push_back(&record);
        }
    }
    return found;
}

std::u16string RecordingExporter::Text() const {
    std::u16string text;
    for (const QndRecord& record : records_) {
        // A record whose decoding failed has no fields and is skipped.
        if ((record.tag == 2201 || record.tag == 2202) && record.Has("text")) {
            text += record.Text("text");
        }
    }
    return text;
}

std::vector<uint8_t> RecordingExporter::Bytes() const {
    std::vector<uint8_t> out = {0x51, 0x4E, 0x44, 0x41, 0xA3, 0xA3, 0x0D, 0x0A};
    // Low byte first: 2201 (0x0899) becomes 99 08 00 00.
    const auto word = [&out](uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    for (const QndRecord& record : records_) {
        word(record.tag);
        word(static_cast<uint32_t>(record.payload.size()));
        out.insert(out.end(), record.payload.begin(), record.payload.end());
    }
    return out;
}

std::string RecordingExporter::Dump() const {
    std::string out;
    for (const QndRecord& record : records_) {
        out += record.DumpLine();
        out += '\n';
    }
    return out;
}

testing::AssertionResult RecordingExporter::LevelsBalanced() const {
    std::vector<std::string> problems = faults_;
    // Counted afresh, since depth_ stops at 0 and so hides stray closes.
    int depth = 0;
    for (size_t i = 0; i < records_.size(); ++i) {
        const QndRecord& record = records_[i];
        const std::string where = "record #" + std::to_string(record.number);
        if (record.tag == 1) {
            // Tags 0, 1 and 3 cannot own a level, so an open straight after a close is reported.
            const uint32_t owner = i == 0 ? 0 : records_[i - 1].tag;
            if (i == 0 || owner == 0 || owner == 1 || owner == 3) {
                problems.push_back(where + " opens a level with no record before it to own it");
            }
            ++depth;
        } else if (record.tag == 0) {
            // A stray close leaves the count at 0, so it cannot cancel a later open: tags 0, 2201,
            // 1 give two problems.
            if (depth == 0) {
                problems.push_back(where + " closes a level where none is open");
            } else {
                --depth;
            }
        }
    }
    if (depth != 0) {
        problems.push_back(std::to_string(depth) + " levels are still open at the end");
    }
    if (problems.empty()) {
        return testing::AssertionSuccess();
    }
    testing::AssertionResult failure = testing::AssertionFailure();
    for (const std::string& problem : problems) {
        failure << problem << '\n';
    }
    return failure << Dump();
}

}  // namespace rgtest
