/*
 * Reads from a buffer the caller supplies or writes into a growing block held by handle;
 * OpenBuffer picks which. One position serves both directions, so get and put seeks move the same
 * place. When writing, length_ counts the bytes written and capacity_ the block's size, and
 * FetchBlock must refresh data_ before use because growing can move the block. Failures go through
 * GotError, which sets the error_ flag that IsGood, IsBad and IsFail answer from.
 */
#include "files/oryx_mem_file.h"

#include <cstring>
#include <limits>

#include "files/handle_table.h"

namespace {
constexpr int32_t kErrorEndOfData = 29704;
constexpr int32_t kErrorBadPosition = 29705;
constexpr int32_t kErrorStillOpen = 29706;
constexpr int32_t kErrorNotOpen = 29707;
constexpr int32_t kErrorNoBuffer = 29709;
constexpr int32_t kErrorNotForWriting = 29712;
constexpr int32_t kErrorNotForReading = 29713;
constexpr int32_t kErrorEmptyBuffer = 29716;
constexpr int32_t kErrorBlock = 29717;
}  // namespace

OryxMemFile::OryxMemFile(BOOL reportErrors, BOOL throwExceptions)
    : OryxLexFile(reportErrors, throwExceptions) {}

// Being destroyed while open is reported as an error, except for a write file that holds no bytes.
// A read buffer belongs to the caller and is not freed here.
OryxMemFile::~OryxMemFile() {
    if (open_ && (mode_ != kModeWrite || length_ > 0)) {
        GotError(kErrorStillOpen);
    }
    if (mode_ == kModeWrite && handle_ != 0) {
        ReleaseMemoryBlock(handle_);
        handle_ = 0;
    }
}

bool OryxMemFile::OpenBuffer(void* buffer, uint32_t size, int32_t mode) {
    mode_ = mode;
    if (mode == kModeRead) {
        if (buffer == nullptr) {
            open_ = 0;
            GotError(kErrorNoBuffer);
            return false;
        }
        if (size == 0) {
            open_ = 0;
            GotError(kErrorEmptyBuffer);
            return false;
        }
        // The buffer is used in place, not copied, so it must outlive the reading.
        data_ = static_cast<uint8_t*>(buffer);
        position_ = 0;
        length_ = size;
        open_ = 1;
        return true;
    }
    if (mode == kModeWrite) {
        // A block from an earlier opening would otherwise be lost.
        if (handle_ != 0) {
            ReleaseMemoryBlock(handle_);
            handle_ = 0;
        }
        // A size of 0 asks for the default first block of one kGrowStep.
        capacity_ = size != 0 ? size : kGrowStep;
        handle_ = ClaimMemoryBlock(capacity_);
        if (handle_ == 0) {
            open_ = 0;
            GotError(kErrorBlock);
            return false;
        }
        // The address is fetched through the handle at each write, so none is kept here.
        data_ = nullptr;
        length_ = 0;
        position_ = 0;
        open_ = 1;
        return true;
    }
    return open_ != 0;
}

// On failure data_ and capacity_ keep their old values, so callers must stop when this returns
// false.
bool OryxMemFile::FetchBlock() {
    void* block = nullptr;
    uint32_t size = 0;
    if (!DescribeMemoryBlock(handle_, &block, &size)) {
        return false;
    }
    data_ = static_cast<uint8_t*>(block);
    capacity_ = size;
    return true;
}

// The address holds only until a write grows the block or the block is released; fetch it again
// after either.
bool OryxMemFile::DescribeBlock(void** address, uint32_t* size) {
    void* block = nullptr;
    if (!DescribeMemoryBlock(handle_, &block, nullptr)) {
        GotError(kErrorBlock);
        return false;
    }
    if (address != nullptr) {
        *address = block;
    }
    // The bytes written, not the block's size: the rest of the block holds no data.
    if (size != nullptr) {
        *size = length_;
    }
    return true;
}

bool OryxMemFile::GrowBlock(uint32_t extra) {
    if (!GrowMemoryBlock(handle_, extra)) {
        // The old block and its bytes remain under the handle, but the file counts as closed, so
        // later writes are refused. Close or the destructor still releases the block.
        open_ = 0;
        GotError(kErrorBlock);
        return false;
    }
    capacity_ += extra;
    return true;
}

bool OryxMemFile::IsStreamBased(int32_t /*unused*/) {
    return false;
}

bool OryxMemFile::IsOpen() {
    return open_ != 0;
}

OryxFile& OryxMemFile::SeekGet(int64_t offset, int32_t origin) {
    int64_t target = 0;
    switch (origin) {
        case 0:
            return SeekPut(offset);
        case 1:
            // A target beyond 64 bits lies beyond the length (or before the start) as well.
            if (__builtin_add_overflow(TellPut(), offset, &target)) {
                GotError(kErrorBadPosition);
                return *this;
            }
            return SeekPut(target);
        case 2:
            // From the end, the offset counts backwards: with length 100, offset 10 gives 90, and
            // offset 150 is held at 0. A negative offset lands past the end and SeekPut refuses
            // it.
            if (__builtin_sub_overflow(static_cast<int64_t>(length_), offset, &target)) {
                GotError(kErrorBadPosition);
                return *this;
            }
            return SeekPut(target < 0 ? 0 : target);
        default:
            return *this;
    }
}

OryxFile& OryxMemFile::SeekGetTo(int64_t position) {
    return SeekPut(position);
}

int64_t OryxMemFile::TellGet() {
    if (lineValid_) {
        return lineStart_ + column_ - 1;
    }
    return TellPut();
}

OryxFile& OryxMemFile::SeekPut(int64_t position) {
    if (!open_) {
        GotError(kErrorNotOpen);
        return *this;
    }
    // The position may equal the length, which is where appending continues. Going further is
    // refused, so a write cannot leave a gap of unset bytes.
    if (position < 0 || position > static_cast<int64_t>(length_)) {
        GotError(kErrorBadPosition);
        return *this;
    }
    position_ = static_cast<uint32_t>(position);
    if (lineValid_ && tracking_) {
        // Cleared before the reread because RereadLine counts up from here: lineNumber_ becomes 1,
        // or stays 0 with endOfData_ set when IsEof holds.
        currentChar_ = 0;
        column_ = 0;
        lineNumber_ = 0;
        readCount_ = 0;
        lineStart_ = position_;
        endOfData_ = 0;
        RereadLine();
    }
    return *this;
}

void OryxMemFile::RereadLine() {
    if (IsEof()) {
        endOfData_ = 1;
        return;
    }
    if (tracking_) {
        lineStart_ = TellPut();
        lineValid_ = 1;
        ReadLine(line_);
        ++lineNumber_;
        column_ = 0;
    }
}

int64_t OryxMemFile::TellPut() {
    return position_;
}

OryxFile& OryxMemFile::ReadChar(char& c) {
    if (!open_) {
        GotError(kErrorNotOpen);
    } else if (mode_ != kModeRead) {
        GotError(kErrorNotForReading);
    } else if (IsEof()) {
        GotError(kErrorEndOfData);
    } else {
        c = static_cast<char>(data_[position_++]);
        ++readCount_;
    }
    return *this;
}

OryxFile& OryxMemFile::ReadLine(CBaseSimpleStringBuffer& /*buffer*/) {
    return *this;
}

OryxFile& OryxMemFile::Read(void* buffer, uint32_t count) {
    if (!open_) {
        GotError(kErrorNotOpen);
        return *this;
    }
    if (mode_ != kModeRead) {
        GotError(kErrorNotForReading);
        return *this;
    }
    // A short read still delivers what is left before reporting the end: with length 10, position
    // 8 and count 5, two bytes are copied, the position becomes 10 and kErrorEndOfData is raised.
    // A count of 0 at the end raises nothing.
    const uint32_t left = position_ < length_ ? length_ - position_ : 0;
    const uint32_t n = count < left ? count : left;
    if (n > 0) {
        std::memcpy(buffer, data_ + position_, n);
        position_ += n;
    }
    if (n < count) {
        GotError(kErrorEndOfData);
    }
    return *this;
}

OryxFile& OryxMemFile::Write(const void* buffer, uint32_t count) {
    if (!open_) {
        GotError(kErrorNotOpen);
        return *this;
    }
    if (mode_ != kModeWrite) {
        GotError(kErrorNotForWriting);
        return *this;
    }
    if (!FetchBlock()) {
        GotError(kErrorBlock);
        return *this;
    }
    // Summed in 64 bits so that a position near the 32-bit limit cannot wrap; such a write is
    // refused before anything is copied.
    const uint64_t end = static_cast<uint64_t>(position_) + count;
    if (end > std::numeric_limits<uint32_t>::max()) {
        GotError(kErrorBlock);
        return *this;
    }
    // Bytes from the position to the end of the block, including written bytes that this call will
    // overwrite.
    const uint32_t room = capacity_ > position_ ? capacity_ - position_ : 0;
    if (room < count) {
        // Whole kilobytes, at least one more than needed.
        const uint64_t grow = (static_cast<uint64_t>(count - room) / kGrowStep + 1) * kGrowStep;
        if (static_cast<uint64_t>(capacity_) + grow > std::numeric_limits<uint32_t>::max()) {
            GotError(kErrorBlock);
            return *this;
        }
        if (!GrowBlock(static_cast<uint32_t>(grow))) {
            return *this;
        }
        // Growing may have moved the block, so the address fetched above can no longer be used.
        if (!FetchBlock()) {
            GotError(kErrorBlock);
            return *this;
        }
    }
    if (count > 0) {
        std::memcpy(data_ + position_, buffer, count);
    }
    position_ = static_cast<uint32_t>(end);
    // Overwriting earlier bytes leaves the length alone; only passing the old end extends it. With
    // length 10, four bytes written at 2 keep 10, while four written at 8 make it 12.
    if (position_ > length_) {
        length_ = position_;
    }
    return *this;
}

OryxFile& OryxMemFile::WriteChar(char c) {
    if (!open_) {
        GotError(kErrorNotOpen);
        return *this;
    }
    if (mode_ != kModeWrite) {
        GotError(kErrorNotForWriting);
        return *this;
    }
    if (!FetchBlock()) {
        GotError(kErrorBlock);
        return *this;
    }
    // In write mode this means the block is full, not that the data has ended, so one more step is
    // added before the byte is stored.
    if (IsEof()) {
        if (static_cast<uint64_t>(capacity_) + kGrowStep > std::numeric_limits<uint32_t>::max()) {
            GotError(kErrorBlock);
            return *this;
        }
        if (!GrowBlock(kGrowStep)) {
            return *this;
        }
        if (!FetchBlock()) {
            GotError(kErrorBlock);
            return *this;
        }
    }
    data_[position_++] = static_cast<uint8_t>(c);
    if (position_ > length_) {
        length_ = position_;
    }
    return *this;
}

OryxFile& OryxMemFile::WriteString(const std::string& text, uint32_t count) {
    // Cut to the text's own length so Write does not read past it: count 10 on a three-character
    // text writes 3.
    if (count > text.size()) {
        count = static_cast<uint32_t>(text.size());
    }
    return Write(text.data(), count);
}

uint32_t OryxMemFile::GetSize() {
    return length_;
}

bool OryxMemFile::IsEof() {
    // Reading ends at the data's length, while writing measures against the block's capacity,
    // which WriteChar relies on to know when to grow.
    return mode_ == kModeRead ? position_ >= length_ : position_ >= capacity_;
}

void OryxMemFile::Close() {
    open_ = 0;
    if (mode_ == kModeWrite && handle_ != 0) {
        // Written bytes are lost here, so they must be taken through DescribeBlock first. Zeroing
        // the handle keeps the destructor from releasing it again; length_ stays, so GetSize still
        // answers.
        ReleaseMemoryBlock(handle_);
        handle_ = 0;
        data_ = nullptr;
    }
}

bool OryxMemFile::IsGood() {
    return error_ == 0;
}
bool OryxMemFile::IsBad() {
    return error_ != 0;
}
bool OryxMemFile::IsFail() {
    return error_ != 0;
}
// The flag stays set until ClearState; opening or closing the file does not reset it.
void OryxMemFile::SetBad() {
    error_ = 1;
}
void OryxMemFile::ClearState() {
    error_ = 0;
}
std::iostream* OryxMemFile::GetStream() {
    return nullptr;
}
int32_t OryxMemFile::GetDescriptor() {
    return -1;
}
bool OryxMemFile::CreateCompressedReader(int32_t /*value*/) {
    return false;
}
// Refusing here makes SetCompression(true) take its flag back and return false.
bool OryxMemFile::StartCompressedReading() {
    return false;
}
bool OryxMemFile::StopCompressedReading() {
    return false;
}
