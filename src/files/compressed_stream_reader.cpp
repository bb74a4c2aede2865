/*
 * Inflates raw-deflate data from a std::istream and keeps, per opened stream, a heap record with
 * the zlib state, the input block, the running CRC and a status. Opening builds that record in
 * OpenCommon; Read and Peek then draw their bytes through Inflate, which refills the input block
 * from the source as zlib uses it up. Because blocks are read ahead, the source can stand beyond
 * the compressed data used so far until Close compares the trailer and moves it back. Zlib results
 * are stored directly as the status: Z_OK, Z_STREAM_END and Z_DATA_ERROR equal kCsGood, kCsEnd and
 * kCsDataError.
 */
#include "files/compressed_stream_reader.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "base/error_state.h"

namespace {

uint32_t ReadLittleEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads up to `count` bytes; a short read at the end of the data is no stream error, so the
// source's state is cleared afterwards.
uint32_t ReadSource(std::istream& source, uint8_t* into, uint32_t count) {
    source.read(reinterpret_cast<char*>(into), count);
    const std::streamsize got = source.gcount();
    source.clear();
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

// The read position, whatever the stream's state: the caller marks the end of the
// uncompressed data on the same stream, which makes tellg answer -1.
std::streamoff SourcePosition(std::istream& source) {
    std::streambuf* buffer = source.rdbuf();
    return buffer == nullptr ? -1
                             : static_cast<std::streamoff>(
                                   buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in));
}

bool AtEnd(std::istream& source) {
    const bool end = source.peek() == std::istream::traits_type::eof();
    if (end) {
        // Peeking at the end sets eofbit, which would make the next read on the stream fail.
        source.clear();
    }
    return end;
}

}  // namespace

voidpf InflateAlloc(voidpf /*opaque*/, uInt items, uInt size) {
    // The product is formed in 64 bits because two 32-bit factors can overflow: 65536 items of
    // 65536 bytes would wrap to 0. zlib takes the null answer as out of memory.
    const uint64_t bytes = static_cast<uint64_t>(items) * size;
    if (bytes > std::numeric_limits<uint32_t>::max()) {
        SetError(kErrorOutOfMemory, 0);
        return nullptr;
    }
    return AllocNoThrow(static_cast<uint32_t>(bytes));
}

void InflateFree(voidpf /*opaque*/, voidpf block) {
    if (block != nullptr) {
        std::free(block);
    }
}

// Opened states are not tracked here, so the caller ends each one with Close or Release while the
// reader still exists.
CompressedStreamReader::~CompressedStreamReader() {
    DestroyInflater();
}

void CompressedStreamReader::DestroyInflater() {
    delete inflater_;
    inflater_ = nullptr;
}

CompressedStreamState* CompressedStreamReader::Open(std::istream* source, const char* mode,
                                                    const char* name) {
    CompressedStreamState* state = OpenCommon(source, mode, name, false);
    if (state != nullptr) {
        state->valid = TRUE;
    }
    return state;
}

CompressedStreamState* CompressedStreamReader::OpenDetect(std::istream* source, const char* mode,
                                                          const char* name) {
    CompressedStreamState* state = OpenCommon(source, mode, name, true);
    if (state == nullptr) {
        return nullptr;
    }
    if (AtEnd(*source)) {
        state->status = kCsDataError;
    }
    Probe(state);
    return state;
}

CompressedStreamState* CompressedStreamReader::OpenCommon(std::istream* source, const char* mode,
                                                          const char* name, bool detect) {
    if (source == nullptr) {
        return nullptr;
    }
    auto* state = static_cast<CompressedStreamState*>(AllocNoThrow(sizeof(CompressedStreamState)));
    if (state == nullptr) {
        return nullptr;
    }
    // The zeroed record lets Release run after any later failure: freeing null pointers does
    // nothing, and a null inflate.state keeps inflateEnd from being called.
    std::memset(state, 0, sizeof *state);
    state->source = source;
    state->inflate.zalloc = InflateAlloc;
    state->inflate.zfree = InflateFree;

    if (detect) {
        if (name != nullptr) {
            const size_t length = std::strlen(name);
            // A name too long for the 32-bit size leaves state->name null and so fails in the same
            // way as a refused allocation.
            if (length < std::numeric_limits<uint32_t>::max()) {
                state->name = static_cast<char*>(AllocNoThrow(static_cast<uint32_t>(length + 1)));
            }
            if (state->name == nullptr) {
                Release(state);
                return nullptr;
            }
            std::memcpy(state->name, name, length + 1);
        }
        const std::streampos here = source->tellg();
        state->startPosition = here < 0 ? 0 : static_cast<int64_t>(here);
    }

    // The last r or w wins and other letters are ignored: "rb" reads, while "rw" ends as w and is
    // refused below.
    for (const char* p = mode; p != nullptr && *p != 0; ++p) {
        if (*p == 'r' || *p == 'w') {
            state->mode = *p;
        }
    }
    if (state->mode != 'r') {
        // No letter, or 'w': compressed writing is not provided.
        Release(state);
        return nullptr;
    }

    // One inflater record serves the whole reader and follows the state opened last; its stream
    // pointer stays null until inflateInit2 has succeeded.
    DestroyInflater();
    inflater_ = new (std::nothrow) Inflater{nullptr};
    if (inflater_ == nullptr) {
        Release(state);
        return nullptr;
    }
    // Negative window bits select raw deflate: zlib expects no header and verifies no checksum,
    // which is why Read keeps a CRC and Close compares it.
    if (inflateInit2(&state->inflate, -MAX_WBITS) != Z_OK) {
        Release(state);
        return nullptr;
    }
    inflater_->record = &state->inflate;
    state->input = static_cast<uint8_t*>(AllocNoThrow(kCsInputBufferSize));
    if (state->input == nullptr) {
        Release(state);
        return nullptr;
    }
    state->inflate.next_in = state->input;
    state->inflate.avail_in = 0;
    return state;
}

void CompressedStreamReader::Probe(CompressedStreamState* state) {
    std::istream& source = *state->source;
    // The input block serves as scratch space, which loses nothing because avail_in is still 0.
    // Seeking back afterwards makes inflation start with the probed bytes.
    const uint32_t got = ReadSource(source, state->input, kCsPlainTagSize);
    source.seekg(state->startPosition);
    // Data shorter than the 15-byte tag is reported as damaged. Here and for plain data valid
    // stays unset, so Read and Peek answer kCsBadArgument.
    if (got < kCsPlainTagSize) {
        state->status = kCsDataError;
        return;
    }
    if (std::memcmp(state->input, kCsPlainTag, kCsPlainTagSize) == 0) {
        state->status = kCsPlainData;
        return;
    }
    state->valid = TRUE;
}

// The new stream starts where the source stands now, and input read ahead for the old one is
// dropped, so the caller must place the source first.
int32_t CompressedStreamReader::CheckPlainData(CompressedStreamState* state) {
    if (!Usable(state)) {
        return kCsBadArgument;
    }
    // A restart begins a new compressed stream: nothing of the previous one may carry over.
    if (inflateReset(&state->inflate) != Z_OK) {
        return kCsBadArgument;
    }
    state->crc = 0;
    state->status = kCsGood;
    state->heldCount = 0;
    state->heldByte = 0;
    state->inputEnded = FALSE;
    state->inflate.next_in = state->input;
    state->inflate.avail_in = 0;

    std::istream& source = *state->source;
    const std::streampos here = source.tellg();
    state->startPosition = here < 0 ? 0 : static_cast<int64_t>(here);
    if (AtEnd(source)) {
        state->status = kCsDataError;
        return kCsDataError;
    }
    // Only a probe that passes sets valid again; after a plain or too short start, Read, Peek and
    // another restart are refused.
    state->valid = FALSE;
    Probe(state);
    return state->status;
}

bool CompressedStreamReader::Usable(const CompressedStreamState* state) const {
    return state != nullptr && state->valid && state->mode == 'r' && inflater_ != nullptr &&
           state->input != nullptr;
}

uint32_t CompressedStreamReader::Inflate(CompressedStreamState* state, uint8_t* out,
                                         uint32_t count) {
    z_stream& zs = state->inflate;
    zs.next_out = out;
    zs.avail_out = count;
    while (zs.avail_out > 0) {
        if (zs.avail_in == 0 && !state->inputEnded) {
            const uint32_t got = ReadSource(*state->source, state->input, kCsInputBufferSize);
            // A block shorter than asked for marks the end of the source, and no further read is
            // tried.
            if (got < kCsInputBufferSize) {
                state->inputEnded = TRUE;
            }
            zs.next_in = state->input;
            zs.avail_in = got;
        }
        state->status = inflate(&zs, Z_NO_FLUSH);
        // One call runs until the input is used up or the output is full, so once no more input
        // can come a second call would get no further.
        if (state->status != Z_OK || state->inputEnded) {
            break;
        }
    }
    // With all input taken and room left, the inflater would have gone on had there been
    // more: the data was cut short before its end.
    const bool wanting = state->status == Z_OK || state->status == Z_BUF_ERROR;
    if (wanting && state->inputEnded && zs.avail_in == 0 && zs.avail_out > 0) {
        state->status = kCsDataError;
    }
    return count - zs.avail_out;
}

int32_t CompressedStreamReader::Read(CompressedStreamState* state, void* buffer, uint32_t count) {
    // The result is an int32_t whose negative values are errors, so a larger count could not be
    // reported.
    if (!Usable(state) || buffer == nullptr ||
        count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        return kCsBadArgument;
    }
    if (state->status == kCsDataError) {
        return kCsFinished;
    }
    if (count == 0) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t delivered = 0;
    if (state->heldCount > 0) {
        out[0] = state->heldByte;
        state->heldCount = 0;
        delivered = 1;
    }
    // The end is reported only once a held byte is out; an inflater error is reported as
    // soon as nothing more can be delivered.
    if (delivered < count && state->status == kCsGood) {
        delivered += Inflate(state, out + delivered, count - delivered);
    }
    // Bytes obtained before an error are delivered first: if 40 of 100 requested bytes come out
    // before damaged data, this call answers 40 and the next one kCsFinished.
    if (delivered == 0 && state->status < 0) {
        return state->status;
    }
    // The CRC runs over the bytes Read hands out, so a peeked byte enters it once, when Read
    // delivers it.
    state->crc = static_cast<uint32_t>(crc32(state->crc, out, delivered));
    return static_cast<int32_t>(delivered);
}

int32_t CompressedStreamReader::Peek(CompressedStreamState* state, uint8_t* byte) {
    if (!Usable(state) || byte == nullptr) {
        return kCsBadArgument;
    }
    if (state->status == kCsDataError) {
        return kCsFinished;
    }
    if (state->heldCount > 0) {
        *byte = state->heldByte;
        return 1;
    }
    if (state->status == kCsEnd) {
        return 0;
    }
    if (state->status < 0) {
        return state->status;
    }
    // Inflating this one byte can already set the status to kCsEnd; heldCount is tested before the
    // status so that the byte is still delivered.
    if (Inflate(state, byte, 1) == 1) {
        state->heldByte = *byte;
        state->heldCount = 1;
        return 1;
    }
    return state->status < 0 ? state->status : 0;
}

int32_t CompressedStreamReader::Close(CompressedStreamState* state) {
    if (state == nullptr) {
        return kCsBadArgument;
    }
    // The trailer is looked for only after the inflater has met the end of the data; closing
    // earlier goes straight to the release.
    if (state->mode == 'r' && state->status == kCsEnd && state->input != nullptr) {
        z_stream& zs = state->inflate;
        std::istream& source = *state->source;
        if (zs.avail_in < kCsTrailerSize && !state->inputEnded) {
            // The trailer may straddle two blocks. The rest, at most 7 bytes, moves to the front
            // and up to 8 more are read behind it; the ranges can overlap, hence memmove.
            std::memmove(state->input, zs.next_in, zs.avail_in);
            zs.next_in = state->input;
            zs.avail_in += ReadSource(source, state->input + zs.avail_in, kCsTrailerSize);
        }
        if (zs.avail_in < kCsTrailerSize) {
            state->status = kCsDataError;
        } else {
            // The CRC comes first and the length at offset 4. zlib's count is cut to 32 bits, so
            // lengths are compared modulo 2^32.
            if (ReadLittleEndian32(zs.next_in) != state->crc ||
                ReadLittleEndian32(zs.next_in + 4) != static_cast<uint32_t>(zs.total_out)) {
                state->status = kCsDataError;
            }
            const std::streamoff here = SourcePosition(source);
            if (here >= 0) {
                // Puts the source just behind the trailer: at position 1000 with 11 bytes unused,
                // the trailer starts at 989 and the new position is 997.
                source.rdbuf()->pubseekpos(
                    here - static_cast<std::streamoff>(zs.avail_in) + kCsTrailerSize,
                    std::ios_base::in);
            }
        }
    }
    return Release(state);
}

int32_t CompressedStreamReader::Release(CompressedStreamState* state) {
    if (state == nullptr) {
        return kCsBadArgument;
    }
    int32_t endResult = Z_OK;
    std::free(state->input);
    std::free(state->name);
    if (state->mode == 'r' && state->inflate.state != nullptr) {
        endResult = inflateEnd(&state->inflate);
    }
    // The pointer comparison keeps the release of an older state from taking away the inflater of
    // one opened later.
    if (inflater_ != nullptr && inflater_->record == &state->inflate) {
        DestroyInflater();
    }
    // The status is copied before the state is freed. A negative one outranks the result of
    // inflateEnd, so releasing a state found to be plain answers kCsPlainData.
    const int32_t status = state->status;
    std::free(state);
    return status < 0 ? status : endResult;
}

uint32_t CompressedStreamReader::CompressedPosition(CompressedStreamState* state) {
    if (state == nullptr || state->source == nullptr) {
        return 0;
    }
    const std::streamoff here = SourcePosition(*state->source);
    if (here < 0) {
        return 0;
    }
    // Input read ahead but not yet inflated does not count: from start 100, with the source at
    // 32868 and 32000 bytes waiting, the answer is 768.
    return static_cast<uint32_t>(static_cast<int64_t>(here) - state->startPosition -
                                 state->inflate.avail_in);
}

int32_t CompressedStreamReader::Write(CompressedStreamState*, const void*, uint32_t) {
    return kCsBadArgument;
}

int32_t CompressedStreamReader::Flush(CompressedStreamState*, int32_t) {
    return kCsBadArgument;
}
