// Reader of Qnd documents, the host's side of the format: checks the signature, frames and
// numbers the records, tracks their levels, checks every tag's payload size, decodes the
// fields, resolves references and decodes the PNG of bitmap records. Any fault is reported
// with the record number and byte offset, together with a dump of what was read before it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// A decoded PNG: RGBA, four bytes per pixel, rows top first.
struct QndImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    // The four bytes of pixel (x, y); throws std::out_of_range outside the image.
    std::vector<uint8_t> Pixel(uint32_t x, uint32_t y) const;
};

// Integers (also FIXED16 raw values and references), ASCII text, UTF-16 text, raw bytes.
using QndValue = std::variant<int64_t, std::string, std::u16string, std::vector<uint8_t>>;

struct QndField {
    std::string name;
    QndValue value;
};

struct QndRecord {
    uint32_t number = 0;  // 1 for the first record after the signature
    uint32_t tag = 0;
    uint64_t offset = 0;  // of the record's tag word
    std::vector<uint8_t> payload;
    // Number of the record that owns the level holding this one; 0 at the top.
    uint32_t parent = 0;
    int depth = 0;
    // Records of the level this one opened, in order; the level markers 1 and 0 excluded.
    std::vector<uint32_t> children;
    std::vector<QndField> fields;
    std::optional<QndImage> image;  // record 68, when decoded

    // The catalogue name ("REC_LAYER"), or the number for records without one.
    std::string Name() const;
    bool Has(const std::string& field) const;
    // Field accessors throw std::out_of_range naming the record and field when the field is
    // missing or of another kind.
    int64_t Int(const std::string& field) const;
    std::string Ascii(const std::string& field) const;
    std::u16string Text(const std::string& field) const;
    const std::vector<uint8_t>& Bytes(const std::string& field) const;
    // "#4 80 REC_DOCUMENT_EXTENT x=0 y=0 width=720000 height=540000"
    std::string DumpLine() const;
};

struct QndReadOptions {
    // Accept a stream that stops after a whole record without record 3, levels still open (the
    // document of a failed import). A record cut short is a fault all the same.
    bool allowIncomplete = false;
    bool decodePng = true;
    // A bitmap whose RGBA decode would take more bytes than this is refused as too large to
    // check, or, with headerOnlyOverLimit, read no further than its PNG header (its image then
    // has its size and no pixels).
    uint64_t decodeLimitBytes = uint64_t{1} << 30;
    bool headerOnlyOverLimit = false;
};

class QndFormatError : public std::runtime_error {
public:
    QndFormatError(const std::string& message, uint32_t recordNumber, uint64_t offset,
                   std::string partialDump);
    // The number the faulty record has or would have had (0 for the signature).
    uint32_t RecordNumber() const { return recordNumber_; }
    uint64_t Offset() const { return offset_; }
    // The records read before the fault, one per line.
    const std::string& PartialDump() const { return partialDump_; }

private:
    uint32_t recordNumber_;
    uint64_t offset_;
    std::string partialDump_;
};

class QndDocument {
public:
    std::vector<QndRecord> records;  // records[n - 1] is record number n
    bool complete = false;           // ends with record 3, every level closed

    // Throws std::out_of_range for a number that is not in the document.
    const QndRecord& Record(uint32_t number) const;
    // Every tag in stream order, level markers included.
    std::vector<uint32_t> Tags() const;
    std::vector<const QndRecord*> WithTag(uint32_t tag) const;
    // Tags of a record's children (0: the top level), markers excluded.
    std::vector<uint32_t> ChildTags(uint32_t number) const;
    // One line per record, indented by level.
    std::string Dump() const;
};

// Throws QndFormatError.
QndDocument ReadQnd(const std::vector<uint8_t>& bytes, const QndReadOptions& options = {});
// The dump of a document, or of what could be read followed by the fault. Never throws.
std::string DumpQnd(const std::vector<uint8_t>& bytes, const QndReadOptions& options = {});

// Catalogue name of a tag, or nullptr for a tag that has none or is unknown.
const char* QndTagName(uint32_t tag);
bool IsKnownQndTag(uint32_t tag);
std::string Utf16ToUtf8(const std::u16string& text);
