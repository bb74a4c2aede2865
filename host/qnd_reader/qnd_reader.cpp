/*
 * Turns the bytes of a Qnd document into numbered records with decoded fields, levels and checked
 * references, or throws an error that carries a dump of the records read before the fault. A
 * Reader makes one pass over the buffer: each record is framed, decoded by the rule for its tag,
 * placed in the level structure and only then appended. The checks can therefore rely on the
 * document so far holding earlier records only. That growing document and the stack of open levels
 * are the state the steps share. Afterwards callers look fields up by name and kind, and records
 * by their number, which starts at 1.
 */
#include "host/qnd_reader/qnd_reader.h"

#include <algorithm>
#include <sstream>

#include "host/qnd_reader/qnd_reader_catalogue.h"

namespace {

constexpr uint8_t kSignature[8] = {0x51, 0x4E, 0x44, 0x41, 0xA3, 0xA3, 0x0D, 0x0A};
// Tag and size, four bytes each. The size counts the payload alone, so a record with a payload of
// 16 bytes takes 24.
constexpr uint64_t kFrameBytes = 8;

// Little-endian whatever the platform: 01 02 00 00 gives 513. There is no bounds check, so the
// caller must know that four bytes follow `offset`.
uint32_t ReadU32(const std::vector<uint8_t>& bytes, uint64_t offset) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(bytes[static_cast<size_t>(offset) + i]) << (8 * i);
    }
    return value;
}

std::string Where(uint32_t number, uint32_t tag, uint64_t offset) {
    std::ostringstream out;
    out << "record #" << number << " (tag " << tag;
    if (const char* name = QndTagName(tag)) {
        out << ' ' << name;
    }
    out << ") at offset " << offset;
    return out.str();
}

// The first field of that name wins if there are several. The pointer leads into the record's own
// vector and lasts only until that changes.
const QndField* FindField(const QndRecord& record, const std::string& name) {
    for (const QndField& field : record.fields) {
        if (field.name == name) {
            return &field;
        }
    }
    return nullptr;
}

// The kind must match exactly, nothing is converted: asking for an integer where the field holds
// text throws, with a message that differs from that for a missing field.
template <typename T>
const T& FieldAs(const QndRecord& record, const std::string& name) {
    const QndField* field = FindField(record, name);
    const T* value = field != nullptr ? std::get_if<T>(&field->value) : nullptr;
    if (value == nullptr) {
        throw std::out_of_range(
            Where(record.number, record.tag, record.offset) +
            (field == nullptr ? " has no field '" : " has another kind of field '") + name + "'");
    }
    return *value;
}

// Good for one Read, which moves the document out. It holds references to the bytes and options,
// so both must outlive it.
class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, const QndReadOptions& options)
        : bytes_(bytes), options_(options) {}

    QndDocument Read() {
        // The length is tested first because std::equal would read eight bytes even from a shorter
        // buffer.
        if (bytes_.size() < sizeof kSignature ||
            !std::equal(std::begin(kSignature), std::end(kSignature), bytes_.begin())) {
            Fail("the stream does not start with the signature 51 4E 44 41 A3 A3 0D 0A", 0, 0);
        }
        uint64_t offset = sizeof kSignature;
        bool ended = false;
        while (offset < bytes_.size()) {
            const uint32_t number = static_cast<uint32_t>(doc_.records.size() + 1);
            // Tested at the top of the loop, so it applies only when bytes really remain after
            // record 3.
            if (ended) {
                Fail("bytes follow record 3 (the end of the stream)", number, offset);
            }
            if (bytes_.size() - offset < kFrameBytes) {
                Fail("the stream ends inside a record's tag and size (" +
                         std::to_string(bytes_.size() - offset) + " bytes left)",
                     number, offset);
            }
            QndRecord record;
            record.number = number;
            record.offset = offset;
            record.tag = ReadU32(bytes_, offset);
            const uint64_t size = ReadU32(bytes_, offset + 4);
            // Compared by subtraction, which cannot wrap because the frame is known to fit. In a
            // stream of 20 bytes with a record at offset 8, 4 bytes are left for the payload: a
            // size of 4 passes and 5 is refused.
            if (size > bytes_.size() - offset - kFrameBytes) {
                Fail(Where(number, record.tag, offset) + ": payload of " + std::to_string(size) +
                         " bytes runs past the end of the stream (" +
                         std::to_string(bytes_.size() - offset - kFrameBytes) + " left)",
                     number, offset);
            }
            const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(offset + kFrameBytes);
            record.payload.assign(first, first + static_cast<std::ptrdiff_t>(size));
            offset += kFrameBytes + size;

            // The order matters: until the append, the last record in the document is the
            // predecessor of this one, which Place relies on, and a fault in either step leaves
            // this record out of the dump.
            Decode(record);
            Place(record);
            ended = record.tag == 3;
            doc_.records.push_back(std::move(record));
        }
        // Reached only when the bytes end exactly after a record or the signature; a cut inside a
        // record has already failed, whatever the options say.
        if (!ended && !options_.allowIncomplete) {
            Fail("the stream ends without record 3", static_cast<uint32_t>(doc_.records.size() + 1),
                 offset);
        }
        if (!open_.empty() && !options_.allowIncomplete) {
            Fail(std::to_string(open_.size()) + " levels are still open at the end of the stream",
                 static_cast<uint32_t>(doc_.records.size() + 1), offset);
        }
        doc_.complete = ended && open_.empty();
        // The explicit move is needed because a member, unlike a local variable, would be copied
        // on return.
        return std::move(doc_);
    }

private:
    [[noreturn]] void Fail(const std::string& message, uint32_t number, uint64_t offset) {
        // The dump is made at the moment of the fault, so it shows the records appended so far.
        throw QndFormatError(message, number, offset, doc_.Dump());
    }

    void Decode(QndRecord& record) {
        const std::string where = Where(record.number, record.tag, record.offset);
        const QndTagRule* rule = FindQndTagRule(record.tag);
        if (rule == nullptr) {
            Fail(where + ": unknown tag", record.number, record.offset);
        }
        // A negative fixedSize means that the payload may have any length as far as this check
        // goes; 0 demands an empty payload.
        if (rule->fixedSize >= 0 &&
            record.payload.size() != static_cast<uint64_t>(rule->fixedSize)) {
            Fail(where + ": payload of " + std::to_string(record.payload.size()) +
                     " bytes, the tag's size is " + std::to_string(rule->fixedSize),
                 record.number, record.offset);
        }
        // A QndPayloadFault is rethrown through Fail, which adds the record's number and offset.
        try {
            QndPayloadCursor cursor(record.payload);
            rule->decode(cursor, record.fields);
            if (record.tag == 68 && options_.decodePng) {
                record.image =
                    DecodeQndPng(FieldAs<std::vector<uint8_t>>(record, "png"),
                                 options_.decodeLimitBytes, options_.headerOnlyOverLimit);
            }
        } catch (const QndPayloadFault& fault) {
            Fail(where + ": " + fault.what(), record.number, record.offset);
        }
        for (const QndReferenceRule& reference : rule->references) {
            // A field named in a reference rule must have been decoded as an integer, otherwise
            // this lookup throws.
            const int64_t target = FieldAs<int64_t>(record, reference.field);
            // Values that stand for "no reference" are accepted before the range check, which
            // would refuse a listed 0.
            if (std::find(reference.noneValues.begin(), reference.noneValues.end(), target) !=
                reference.noneValues.end()) {
                continue;
            }
            // Record 5 may refer to records 1 to 4, not to itself or a later one. This also keeps
            // the index below in range.
            if (target < 1 || target >= record.number) {
                Fail(where + ": field '" + reference.field + "' refers to record " +
                         std::to_string(target) + ", which is not an earlier record",
                     record.number, record.offset);
            }
            const uint32_t targetTag = doc_.records[static_cast<size_t>(target - 1)].tag;
            if (std::find(reference.targets.begin(), reference.targets.end(), targetTag) ==
                reference.targets.end()) {
                Fail(where + ": field '" + reference.field + "' refers to record " +
                         std::to_string(target) + " of tag " + std::to_string(targetTag),
                     record.number, record.offset);
            }
        }
    }

    void Place(QndRecord& record) {
        const std::string where = Where(record.number, record.tag, record.offset);
        // For the sequence #1 some record, #2 tag 1, #3 some record, #4 tag 0, record #3 gets
        // parent 1 and depth 1, while both markers end up with parent 0 and depth 0.
        record.parent = open_.empty() ? 0 : open_.back();
        record.depth = static_cast<int>(open_.size());
        switch (record.tag) {
            case 1: {
                // The owner is the record directly before the marker. A marker or record 3 cannot
                // own a level, so a closed level cannot be reopened right after its end.
                const QndRecord* owner = doc_.records.empty() ? nullptr : &doc_.records.back();
                if (owner == nullptr || owner->tag == 0 || owner->tag == 1 || owner->tag == 3) {
                    Fail(where + ": opens a level with no record before it to own it",
                         record.number, record.offset);
                }
                open_.push_back(owner->number);
                break;
            }
            case 0:
                if (open_.empty()) {
                    Fail(where + ": closes a level where none is open", record.number,
                         record.offset);
                }
                open_.pop_back();
                // Set again after the pop, so that a closing marker has the same parent and depth
                // as its opening one.
                record.parent = open_.empty() ? 0 : open_.back();
                record.depth = static_cast<int>(open_.size());
                break;
            case 3:
                if (!open_.empty()) {
                    Fail(where + ": ends the stream with " + std::to_string(open_.size()) +
                             " levels open",
                         record.number, record.offset);
                }
                break;
            default:
                // Top-level records have parent 0 and enter no list of children; ChildTags finds
                // them by their depth.
                if (record.parent != 0) {
                    doc_.records[record.parent - 1].children.push_back(record.number);
                }
                break;
        }
    }

    const std::vector<uint8_t>& bytes_;
    const QndReadOptions& options_;
    QndDocument doc_;
    std::vector<uint32_t> open_;  // owners of the open levels, outermost first
};

}  // namespace

// ---------------------------------------------------------------------------------------------

std::vector<uint8_t> QndImage::Pixel(uint32_t x, uint32_t y) const {
    if (x >= width || y >= height) {
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") outside a " + std::to_string(width) + " x " +
                                std::to_string(height) + " image");
    }
    // Widened before multiplying, so large images do not overflow 32 bits. Pixel (2, 1) of an
    // image 10 wide starts at (1 * 10 + 2) * 4 = 48.
    const size_t at = (static_cast<size_t>(y) * width + x) * 4;
    return {rgba.begin() + static_cast<std::ptrdiff_t>(at),
            rgba.begin() + static_cast<std::ptrdiff_t>(at + 4)};
}

QndFormatError::QndFormatError(const std::string& message, uint32_t recordNumber, uint64_t offset,
                               std::string partialDump)
    : std::runtime_error(message + " [record #" + std::to_string(recordNumber) + ", offset " +
                         std::to_string(offset) + "]"),
      recordNumber_(recordNumber),
      offset_(offset),
      partialDump_(std::move(partialDump)) {}

bool QndRecord::Has(const std::string& field) const {
    return FindField(*this, field) != nullptr;
}

int64_t QndRecord::Int(const std::string& field) const {
    return FieldAs<int64_t>(*this, field);
}

std::string QndRecord::Ascii(const std::string& field) const {
    return FieldAs<std::string>(*this, field);
}

std::u16string QndRecord::Text(const std::string& field) const {
    return FieldAs<std::u16string>(*this, field);
}

// Returns a reference into the record, unlike the text accessors, which copy.
const std::vector<uint8_t>& QndRecord::Bytes(const std::string& field) const {
    return FieldAs<std::vector<uint8_t>>(*this, field);
}

const QndRecord& QndDocument::Record(uint32_t number) const {
    // 0 needs its own test, since it means "no record" elsewhere and would wrap in the index
    // below.
    if (number == 0 || number > records.size()) {
        throw std::out_of_range("no record #" + std::to_string(number) + " in a document of " +
                                std::to_string(records.size()) + " records");
    }
    return records[number - 1];
}

std::vector<uint32_t> QndDocument::Tags() const {
    std::vector<uint32_t> tags;
    tags.reserve(records.size());
    for (const QndRecord& record : records) {
        tags.push_back(record.tag);
    }
    return tags;
}

std::vector<const QndRecord*> QndDocument::WithTag(uint32_t tag) const {
    std::vector<const QndRecord*> found;
    for (const QndRecord& record : records) {
        if (record.tag == tag) {
            // These pointers stay valid only while the document exists and its records are not
            // changed.
            found.push_back(&record);
        }
    }
    return found;
}

std::vector<uint32_t> QndDocument::ChildTags(uint32_t number) const {
    std::vector<uint32_t> tags;
    if (number == 0) {
        for (const QndRecord& record : records) {
            // Record 3 lies at depth 0 too, so its tag is part of the top-level list.
            if (record.depth == 0 && record.tag != 0 && record.tag != 1) {
                tags.push_back(record.tag);
            }
        }
        return tags;
    }
    for (uint32_t child : Record(number).children) {
        tags.push_back(Record(child).tag);
    }
    return tags;
}

QndDocument ReadQnd(const std::vector<uint8_t>& bytes, const QndReadOptions& options) {
    return Reader(bytes, options).Read();
}

std::string DumpQnd(const std::vector<uint8_t>& bytes, const QndReadOptions& options) {
    try {
        return ReadQnd(bytes, options).Dump();
    } catch (const QndFormatError& error) {
        // The fault becomes the last line, after the dump of the records before it.
        return error.PartialDump() + "error: " + error.what() + "\n";
    }
}
