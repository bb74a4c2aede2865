// The reader's own record catalogue: for every tag its name, its payload size rule and the
// decoder of its fields. Kept apart from the writer's tables on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/qnd_reader/qnd_reader.h"

// A payload that breaks its tag's rules; the reader adds the record number and offset.
class QndPayloadFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Little-endian cursor over one payload; every read checks the bytes left.
class QndPayloadCursor {
public:
    explicit QndPayloadCursor(const std::vector<uint8_t>& payload) : payload_(payload) {}

    uint64_t Unsigned(size_t bytes, const char* what);
    int64_t Signed32(const char* what);
    std::string AsciiFixed(size_t count, const char* what);
    std::string AsciiZ(const char* what);
    std::u16string WideZ(const char* what);
    std::u16string WideRest(const char* what);
    std::vector<uint8_t> Bytes(size_t count, const char* what);
    std::vector<uint8_t> Rest();
    size_t Position() const { return position_; }
    size_t Left() const { return payload_.size() - position_; }
    void ExpectEnd(const char* what) const;

private:
    void Need(size_t bytes, const char* what) const;

    const std::vector<uint8_t>& payload_;
    size_t position_ = 0;
};

// A field that refers to an earlier record.
struct QndReferenceRule {
    const char* field;
    std::vector<uint32_t> targets;
    // Values that stand for "no record" (0 and -1 of the fill colour).
    std::vector<int64_t> noneValues;
};

struct QndTagRule {
    uint32_t tag;
    const char* name;   // nullptr for the records that have none
    int64_t fixedSize;  // -1 for the variable ones
    void (*decode)(QndPayloadCursor& cursor, std::vector<QndField>& fields);
    std::vector<QndReferenceRule> references;
};

const QndTagRule* FindQndTagRule(uint32_t tag);

// Decodes a PNG into RGBA; throws QndPayloadFault when libpng refuses it.
QndImage DecodeQndPng(const std::vector<uint8_t>& png, uint64_t limitBytes = uint64_t{1} << 30,
                      bool headerOnlyOverLimit = false);
