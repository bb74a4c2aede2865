// Reads raw-deflate data (no zlib or gzip header) that follows the current position of a
// standard input stream, with its 8-byte trailer: CRC-32 and length of the uncompressed data,
// both little-endian. Data that starts with "%%PVColourTable" is plain and reported as such.
// Only reading is provided.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <istream>

#include "platform/win32.h"

// Results and statuses of the reader.
constexpr int32_t kCsGood = 0;
constexpr int32_t kCsEnd = 1;
constexpr int32_t kCsFinished = -1;  // reads once the status is kCsDataError
constexpr int32_t kCsBadArgument = -2;
constexpr int32_t kCsDataError = -3;
constexpr int32_t kCsPlainData = -7;

constexpr uint32_t kCsInputBufferSize = 0x8000;
constexpr uint32_t kCsTrailerSize = 8;
constexpr char kCsPlainTag[] = "%%PVColourTable";
constexpr uint32_t kCsPlainTagSize = sizeof kCsPlainTag - 1;

// zlib's allocation callbacks, on the no-throw heap.
voidpf InflateAlloc(voidpf opaque, uInt items, uInt size);
void InflateFree(voidpf opaque, voidpf block);

// One opened compressed stream.
struct CompressedStreamState {
    z_stream inflate;
    int32_t status;
    BOOL inputEnded;
    std::istream* source;  // not owned
    uint8_t* input;        // kCsInputBufferSize bytes
    uint32_t crc;
    char* name;
    char mode;  // 'r', 'w' or 0
    uint8_t heldByte;
    int32_t heldCount;
    int64_t startPosition;
    BOOL valid;
};

class CompressedStreamReader {
public:
    CompressedStreamReader() = default;
    CompressedStreamReader(const CompressedStreamReader&) = delete;
    CompressedStreamReader& operator=(const CompressedStreamReader&) = delete;
    ~CompressedStreamReader();

    // A new state reading from the source's current position, or null (also for mode "w").
    CompressedStreamState* Open(std::istream* source, const char* mode, const char* name);
    // As Open, then probes for plain data: the state's status is kCsPlainData or
    // kCsDataError when the start is plain or damaged.
    CompressedStreamState* OpenDetect(std::istream* source, const char* mode, const char* name);
    // Restarts an open state at the source's current position and probes again.
    int32_t CheckPlainData(CompressedStreamState* state);
    // Uncompressed bytes delivered (0 at the end), or a negative status.
    int32_t Read(CompressedStreamState* state, void* buffer, uint32_t count);
    // 1 with the next byte (held for the next Read), 0 when there is none, or negative.
    int32_t Peek(CompressedStreamState* state, uint8_t* byte);
    // Checks the trailer, positions the source after it and releases the state.
    int32_t Close(CompressedStreamState* state);
    // Releases the state without the trailer check.
    int32_t Release(CompressedStreamState* state);
    // Bytes of the source consumed since the start position.
    uint32_t CompressedPosition(CompressedStreamState* state);
    // Compressed writing is not provided: both always answer kCsBadArgument.
    int32_t Write(CompressedStreamState* state, const void* data, uint32_t count);
    int32_t Flush(CompressedStreamState* state, int32_t flushMode);
    void DestroyInflater();

private:
    // zlib's inflater, once initialised on a state's stream record.
    struct Inflater {
        z_stream* record;
    };

    CompressedStreamState* OpenCommon(std::istream* source, const char* mode, const char* name,
                                      bool detect);
    // Probe of the first bytes at the start position; sets the state's status.
    void Probe(CompressedStreamState* state);
    bool Usable(const CompressedStreamState* state) const;
    // Inflates into [out, out + count); answers the bytes produced.
    uint32_t Inflate(CompressedStreamState* state, uint8_t* out, uint32_t count);

    [[maybe_unused]] int32_t zero_ = 0;  // a field of the layout that nothing reads
    Inflater* inflater_ = nullptr;
};
