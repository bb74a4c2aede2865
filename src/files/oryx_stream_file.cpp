/*
 * Carries file calls to an owned iostream, either directly or, while compressed_ is set, through a
 * CompressedStreamReader working on that same stream. Each transfer method first treats a null
 * stream as a silent no-op, then picks the plain or the compressed route. Library failures go into
 * compressionStatus_ and are reported through GotError, while the end of data is also mirrored
 * into the stream's own state bits so that IsEof works on both routes. StartCompressedReading has
 * to leave a reader in place before compressed transfers, and StopCompressedReading must run while
 * the stream still exists.
 */
#include "files/oryx_stream_file.h"

#include <new>

#include "base/error_state.h"
#include "files/compressed_stream_reader.h"

namespace {
// Held as int so they compare directly with PeekNext and TakeNext results, where -1 means no
// character.
constexpr int kCR = '\r';
constexpr int kLF = '\n';
}  // namespace

OryxStreamFile::OryxStreamFile(std::iostream* stream, int32_t /*bufferSize*/, BOOL reportErrors,
                               BOOL throwExceptions)
    : OryxLexFile(reportErrors, throwExceptions),
      hasStream_(stream != nullptr ? 1 : 0),
      stream_(stream) {}

OryxStreamFile::~OryxStreamFile() {
    // The order matters: closing the reader still uses the stream, so the stream is deleted last.
    // DeleteReader then covers a reader that was created while compressed_ was off.
    if (compressed_) {
        StopCompressedReading();
    }
    DeleteReader();
    delete stream_;
}

void OryxStreamFile::DeleteReader() {
    // Drops the reader without the status that Close would give. Both pointers end up null, so
    // ReaderPresent turns false and a second call does nothing.
    if (readerStream_ != nullptr && readerState_ != nullptr) {
        readerState_->Release(readerStream_);
    }
    readerStream_ = nullptr;
    delete readerState_;
    readerState_ = nullptr;
}

bool OryxStreamFile::IsOpen() {
    return hasStream_ && stream_ != nullptr;
}

// ------------------------------------------------------------------------------- writing

OryxFile& OryxStreamFile::Write(const void* buffer, uint32_t count) {
    if (stream_ == nullptr) {
        return *this;
    }
    if (!compressed_) {
        stream_->write(static_cast<const char*>(buffer), count);
        if (stream_->bad()) {
            GotError(kErrorFileWrite);
        }
        return *this;
    }
    if (!ReaderPresent()) {
        GotError(kErrorFileRead);
        return *this;
    }
    const int32_t r = readerState_->Write(readerStream_, buffer, count);
    if (r < 0) {
        compressionStatus_ = r;
        GotError(kErrorCompressionWrite);
    }
    // A negative result is a library status and is reported both as a compression error and as a
    // write error. A short one, say 60 for a count of 100, is reported as a write error alone.
    if (r < 0 || static_cast<uint32_t>(r) != count) {
        GotError(kErrorFileWrite);
    }
    if (stream_->bad()) {
        GotError(kErrorFileWrite);
    }
    return *this;
}

OryxFile& OryxStreamFile::WriteChar(char c) {
    if (stream_ == nullptr) {
        return *this;
    }
    if (!compressed_) {
        stream_->put(c);
        if (stream_->bad()) {
            GotError(kErrorFileWrite);
        }
        return *this;
    }
    if (!ReaderPresent()) {
        GotError(kErrorFileRead);
        return *this;
    }
    const int32_t r = readerState_->Write(readerStream_, &c, 1);
    // One byte was asked for, so a result of 0 is a failure here as well.
    if (r <= 0 || stream_->bad()) {
        compressionStatus_ = r;
        GotError(kErrorCompressionWrite);
    }
    return *this;
}

OryxFile& OryxStreamFile::WriteString(const std::string& text, uint32_t count) {
    // A count of 0 or one past the end means the whole text: for "abc", counts 0 and 10 both write
    // 3 bytes, while 2 writes "ab".
    if (count == 0 || count > text.size()) {
        count = static_cast<uint32_t>(text.size());
    }
    return Write(text.data(), count);
}

OryxFile& OryxStreamFile::Put(char c) {
    if (stream_ == nullptr) {
        return *this;
    }
    // Unlike WriteChar, a failed plain put is not reported; the caller finds it in the stream
    // state.
    if (!compressed_) {
        stream_->put(c);
        return *this;
    }
    if (!ReaderPresent()) {
        GotError(kErrorFileWrite);
        return *this;
    }
    const int32_t r = readerState_->Write(readerStream_, &c, 1);
    if (r < 0) {
        compressionStatus_ = r;
        GotError(kErrorCompressionWrite);
    }
    if (r != 1) {
        GotError(kErrorFileWrite);
    }
    return *this;
}

OryxFile& OryxStreamFile::Flush() {
    if (stream_ == nullptr) {
        return *this;
    }
    if (compressed_) {
        if (ReaderPresent()) {
            // The compressor's pending output must reach the stream before the stream itself is
            // flushed below, or it would stay in the put buffer. Z_SYNC_FLUSH pushes it out
            // without ending the compressed data, so writing can go on.
            const int32_t r = readerState_->Flush(readerStream_, Z_SYNC_FLUSH);
            if (r < 0) {
                compressionStatus_ = r;
                GotError(kErrorCompressionRead);
            }
            if (stream_->fail()) {
                GotError(kErrorFileRead);
            }
        } else {
            GotError(kErrorFileRead);
        }
    }
    stream_->flush();
    return *this;
}

// ------------------------------------------------------------------------------- reading

OryxFile& OryxStreamFile::Read(void* buffer, uint32_t count) {
    if (stream_ == nullptr) {
        return *this;
    }
    if (!compressed_) {
        stream_->read(static_cast<char*>(buffer), count);
        // A standard read that hits the end sets the fail and end bits together, so the end bit
        // tells a short read from an error. With 40 bytes left and a count of 100, nothing is
        // reported and 40 is added to the read count.
        if (stream_->fail() && !stream_->eof()) {
            GotError(kErrorFileRead);
            readCount_ += count;
        } else {
            readCount_ += static_cast<uint32_t>(stream_->gcount());
        }
        return *this;
    }
    if (!ReaderPresent()) {
        GotError(kErrorFileRead);
        readCount_ += count;
        return *this;
    }
    if (count == 0) {
        return *this;
    }
    const int32_t r = readerState_->Read(readerStream_, buffer, count);
    if (r < 0) {
        compressionStatus_ = r;
        GotError(kErrorCompressionRead);
    } else if (static_cast<uint32_t>(r) < count) {
        // Fewer bytes than asked for: the end of the data, as a standard read reports it.
        if (r == 0) {
            // With nothing delivered, the first byte becomes the end character, so a caller that
            // looks only at the buffer still sees the end. The count is at least 1 here, so the
            // byte fits.
            static_cast<uint8_t*>(buffer)[0] = OryxLexFile::kEndChar;
        }
        stream_->setstate(std::ios_base::eofbit | std::ios_base::failbit);
        // The bytes delivered may have ended on a failure (data cut short, say): it is
        // reported now, not taken for a clean end.
        if (readerStream_->status < 0) {
            compressionStatus_ = readerStream_->status;
            GotError(kErrorCompressionRead);
        }
    }
    // The end and fail bits set together for a short read pass this test; a bad stream, or a
    // failure without the end bit, does not.
    if (stream_->bad() || (stream_->fail() && !stream_->eof())) {
        GotError(kErrorFileRead);
    }
    readCount_ += count;
    return *this;
}

OryxFile& OryxStreamFile::ReadChar(char& c) {
    if (stream_ == nullptr) {
        return *this;
    }
    if (!compressed_) {
        const int ch = stream_->get();
        if (ch != std::iostream::traits_type::eof()) {
            c = static_cast<char>(ch);
        }
        // A get at the end of the stream sets the fail bit, so running off the end is reported as
        // a read error here and c keeps its old value. Get is the variant that stays silent in
        // that case.
        if (stream_->fail()) {
            GotError(kErrorFileRead);
        }
        return *this;
    }
    if (!ReaderPresent()) {
        GotError(kErrorFileRead);
        return *this;
    }
    uint8_t byte = 0;
    const int32_t r = readerState_->Read(readerStream_, &byte, 1);
    if (r < 0) {
        compressionStatus_ = r;
        GotError(kErrorCompressionRead);
    } else if (r == 0) {
        // The end is passed on both in c and in currentChar_.
        currentChar_ = kEndChar;
        c = static_cast<char>(kEndChar);
    }
    if (stream_->fail()) {
        GotError(kErrorFileRead);
    } else if (r == 1) {
        c = static_cast<char>(byte);
    }
    return *this;
}

OryxFile& OryxStreamFile::Get(char& c) {
    if (stream_ == nullptr) {
        return *this;
    }
    if (!compressed_) {
        const int ch = stream_->get();
        if (ch != std::iostream::traits_type::eof()) {
            c = static_cast<char>(ch);
        }
        return *this;
    }
    if (!ReaderPresent()) {
        GotError(kErrorFileRead);
        return *this;
    }
    uint8_t byte = 0;
    const int32_t r = readerState_->Read(readerStream_, &byte, 1);
    if (r < 0) {
        compressionStatus_ = r;
        GotError(kErrorCompressionRead);
    }
    // On this route c is overwritten even at the end or after an error, when it becomes the end
    // character; the plain route leaves it alone.
    c = static_cast<char>(r == 1 ? byte : kEndChar);
    return *this;
}

uint32_t OryxStreamFile::GetReadCount() {
    // Of the reading methods here only Read adds to readCount_, so bytes taken by ReadChar, Get or
    // the line readers are not in it. With a reader present the answer is a position in the
    // compressed data instead.
    if (!compressed_) {
        return readCount_;
    }
    if (ReaderPresent()) {
        return readerState_->CompressedPosition(readerStream_);
    }
    if (stream_ == nullptr) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<int64_t>(stream_->tellg()));
}

// --------------------------------------------------------------------------- line reading

void OryxStreamFile::SetEofState() {
    stream_->setstate(std::ios_base::eofbit);
}

int OryxStreamFile::PeekNext(bool eofBitOnly) {
    if (!compressed_) {
        const int ch = stream_->peek();
        if (ch == std::iostream::traits_type::eof()) {
            return -1;
        }
        // A byte 255 arrives as 255, distinct from the -1 of a real end. Unless eofBitOnly is set
        // it also counts as the end, and it stays in the stream untaken.
        return !eofBitOnly && ch == kEndChar ? -1 : ch;
    }
    uint8_t byte = 0;
    const int32_t r = readerState_->Peek(readerStream_, &byte);
    if (r < 0) {
        compressionStatus_ = r;
        GotError(kErrorCompressionRead);
        return -1;
    }
    if (r == 0) {
        return -1;
    }
    return !eofBitOnly && byte == kEndChar ? -1 : byte;
}

// Takes a byte 255 like any other character; stopping at it is left to the PeekNext call made
// beforehand.
int OryxStreamFile::TakeNext() {
    if (!compressed_) {
        const int ch = stream_->get();
        return ch == std::iostream::traits_type::eof() ? -1 : ch;
    }
    uint8_t byte = 0;
    const int32_t r = readerState_->Read(readerStream_, &byte, 1);
    if (r < 0) {
        compressionStatus_ = r;
        GotError(kErrorCompressionRead);
    }
    return r == 1 ? byte : -1;
}

// Works one character ahead: each character is taken only after a peek has shown there is one.
// With capacity 5 and "abcdef" in the stream, the first call stores "abcd" and the next one "ef".
// With "abcd" and a line end, the line end is consumed too, so no empty line follows.
void OryxStreamFile::ReadLineImpl(CBaseSimpleStringBuffer& buffer, bool eofBitOnly) {
    char* text = buffer.Buffer();
    const int32_t capacity = buffer.Capacity();
    if (text == nullptr || capacity <= 0) {
        return;
    }
    text[0] = 0;
    if (stream_ == nullptr) {
        return;
    }
    if (compressed_ && !ReaderPresent()) {
        GotError(kErrorFileRead);
        return;
    }
    const int32_t room = capacity - 1;
    // Nothing left at all: the text stays empty and the end bit is set.
    if (PeekNext(eofBitOnly) < 0) {
        SetEofState();
        return;
    }
    // A capacity of 1 holds just the terminating zero, so nothing is taken from the stream.
    if (room == 0) {
        return;
    }
    int ch = TakeNext();
    int32_t stored = 0;
    bool terminated = false;
    for (;;) {
        if (ch == kCR || ch == kLF) {
            terminated = true;
            break;
        }
        text[stored++] = static_cast<char>(ch);
        const int next = PeekNext(eofBitOnly);
        if (next < 0) {
            break;
        }
        if (stored >= room) {
            // A full buffer leaves the next character in the stream for the next line,
            // unless it ends this line.
            if (next == kCR || next == kLF) {
                TakeNext();
                terminated = true;
            }
            break;
        }
        ch = TakeNext();
        if (ch < 0) {
            break;
        }
    }
    if (terminated) {
        // A second CR or LF right after the first belongs to the same line end, so "a\r\nb" gives
        // "a" and then "b".
        const int next = PeekNext(eofBitOnly);
        if (next == kCR || next == kLF) {
            TakeNext();
        }
    }
    // The end is marked along with the last line, so a loop that tests IsEof after each line does
    // not go round once more for an empty one.
    if (PeekNext(eofBitOnly) < 0) {
        SetEofState();
    }
    // stored never exceeds capacity - 1, so the zero fits.
    text[stored] = 0;
}

OryxFile& OryxStreamFile::ReadLineBasic(CBaseSimpleStringBuffer& buffer) {
    ReadLineImpl(buffer, false);
    return *this;
}

OryxFile& OryxStreamFile::ReadLine(CBaseSimpleStringBuffer& buffer) {
    // The open mode decides whether a byte 255 ends the text or is ordinary data; ReadLineBasic
    // takes it as the end in either mode.
    ReadLineImpl(buffer, (openMode_ & kModeEofLineReader) != 0);
    return *this;
}

// ---------------------------------------------------------------------------- positioning

OryxFile& OryxStreamFile::SeekGet(int64_t offset, int32_t origin) {
    if (stream_ == nullptr) {
        return *this;
    }
    if (compressed_) {
        GotError(kErrorFileRead);
        return *this;
    }
    // An origin of 1 is relative to the current position and 2 to the end; other values count from
    // the start.
    std::ios_base::seekdir dir = std::ios_base::beg;
    if (origin == 1) {
        dir = std::ios_base::cur;
    } else if (origin == 2) {
        dir = std::ios_base::end;
    }
    stream_->seekg(offset, dir);
    // The line bookkeeping has to follow the seek, because TellGet computes from it. The new start
    // is asked of the stream, since an offset from the current position or the end is not itself a
    // position; SeekGetTo can use its argument directly.
    if (lineValid_ && tracking_) {
        currentChar_ = 0;
        column_ = 0;
        lineStart_ = static_cast<int64_t>(stream_->tellg());
    }
    return *this;
}

OryxFile& OryxStreamFile::SeekGetTo(int64_t position) {
    if (stream_ == nullptr) {
        return *this;
    }
    if (compressed_) {
        GotError(kErrorFileRead);
        return *this;
    }
    if (lineValid_ && tracking_) {
        currentChar_ = 0;
        column_ = 0;
        lineStart_ = position;
    }
    stream_->seekg(position);
    return *this;
}

int64_t OryxStreamFile::TellGet() {
    if (!compressed_ && lineValid_) {
        // While line bookkeeping is valid the position comes from it and not from the stream: a
        // line start of 100 and column 5 give 104.
        return lineStart_ + column_ - 1;
    }
    return stream_ != nullptr ? static_cast<int64_t>(stream_->tellg()) : -1;
}

OryxFile& OryxStreamFile::SeekPut(int64_t position) {
    if (stream_ == nullptr) {
        return *this;
    }
    if (compressed_) {
        GotError(kErrorFileRead);
        return *this;
    }
    stream_->seekp(position);
    return *this;
}

int64_t OryxStreamFile::TellPut() {
    if (compressed_) {
        GotError(kErrorFileRead);
    }
    return stream_ != nullptr ? static_cast<int64_t>(stream_->tellp()) : -1;
}

uint32_t OryxStreamFile::GetSize() {
    if (stream_ == nullptr) {
        return 0;
    }
    // Measures by seeking to both ends and then returns to the old read position. The stream must
    // not be in a failed state: tellg then answers -1 each time and the size comes out as 0.
    const std::streampos here = stream_->tellg();
    stream_->seekg(0, std::ios_base::beg);
    const std::streampos start = stream_->tellg();
    stream_->seekg(0, std::ios_base::end);
    const std::streampos end = stream_->tellg();
    stream_->seekg(here);
    return static_cast<uint32_t>(static_cast<int64_t>(end - start));
}

// ---------------------------------------------------------------------------------- state

bool OryxStreamFile::IsEof() {
    return stream_ != nullptr && stream_->eof();
}

// Nothing is released at this level; the stream lives until the destructor, and a derived class
// closes its own kind of stream.
void OryxStreamFile::Close() {}

bool OryxStreamFile::IsGood() {
    return stream_ != nullptr && stream_->good();
}

bool OryxStreamFile::IsBad() {
    if (stream_ == nullptr || !stream_->bad()) {
        return false;
    }
    // Unlike the other state queries, this one also records an error when the answer is true.
    SetError(kErrorStreamBad, 0);
    return true;
}

bool OryxStreamFile::IsFail() {
    return stream_ != nullptr && stream_->fail();
}

void OryxStreamFile::SetBad() {
    if (stream_ != nullptr) {
        // clear replaces the whole state, so the end bit is dropped; IsFail still answers true,
        // because fail() covers the bad bit.
        stream_->clear(std::ios_base::badbit);
    }
}

void OryxStreamFile::ClearState() {
    if (stream_ != nullptr) {
        stream_->clear();
    }
}

std::iostream* OryxStreamFile::GetStream() {
    return stream_;
}

int32_t OryxStreamFile::GetDescriptor() {
    // Not a system descriptor but a number derived from the stream's address, cut to 32 bits; a
    // null stream gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(~reinterpret_cast<uintptr_t>(stream_)));
}

std::iostream* OryxStreamFile::SetStream(std::iostream* stream) {
    // The old stream is not deleted here, so the caller must do it; the destructor deletes the new
    // one.
    std::iostream* old = stream_;
    stream_ = stream;
    return old;
}

// ---------------------------------------------------------------------- compressed reading

std::string OryxStreamFile::ReaderModeText() const {
    std::string text;
    // Output wins when both directions are set: in, out and binary together give "wb".
    if (openMode_ & kModeOut) {
        text = "w";
    } else if (openMode_ & kModeIn) {
        text = "r";
    }
    if (openMode_ & kModeBinary) {
        text += "b";
    }
    return text;
}

bool OryxStreamFile::CreateCompressedReader(int32_t /*value*/) {
    // A reader from an earlier call is dropped first. On failure both pointers are null again, so
    // StartCompressedReading can still make its own.
    DeleteReader();
    readerState_ = new (std::nothrow) CompressedStreamReader;
    if (readerState_ == nullptr) {
        return false;
    }
    readerStream_ = readerState_->Open(stream_, ReaderModeText().c_str(), nullptr);
    if (readerStream_ == nullptr) {
        DeleteReader();
        return false;
    }
    return true;
}

bool OryxStreamFile::StartCompressedReading() {
    if (readerState_ == nullptr) {
        readerState_ = new (std::nothrow) CompressedStreamReader;
        if (readerState_ == nullptr) {
            return false;
        }
    }
    compressionStatus_ = 0;
    // A reader already made by CreateCompressedReader is asked whether the data is plain;
    // otherwise one is opened that detects this itself. Plain data is a success on both paths: the
    // reader goes away and compressed_ is cleared, so later calls use the stream directly.
    if (readerStream_ != nullptr) {
        const int32_t r = readerState_->CheckPlainData(readerStream_);
        if (r == kCsPlainData) {
            DeleteReader();
            compressed_ = 0;
            return true;
        }
        if (r < 0) {
            compressionStatus_ = r;
        }
    } else {
        readerStream_ = readerState_->OpenDetect(stream_, ReaderModeText().c_str(), nullptr);
        if (readerStream_ == nullptr) {
            DeleteReader();
            return false;
        }
        if (readerStream_->status == kCsPlainData) {
            DeleteReader();
            compressed_ = 0;
            return true;
        }
    }
    if (readerStream_->status != 0) {
        compressionStatus_ = readerStream_->status;
    }
    // A bad status is reported but the result is still true, as false means that no reader could
    // be set up. Callers learn of the former through the error state or compressionStatus_.
    if (compressionStatus_ != 0) {
        GotError((openMode_ & kModeOut) ? kErrorCompressionWrite : kErrorCompressionRead);
    }
    return true;
}

bool OryxStreamFile::StopCompressedReading() {
    if (readerState_ == nullptr || readerStream_ == nullptr) {
        return true;
    }
    // The end-of-file state marked the end of the uncompressed data, not of the stream: the
    // trailer and any plain bytes after it are still to be read. A bad stream stays bad.
    if (stream_ != nullptr && !stream_->bad()) {
        stream_->clear();
    }
    const int32_t r = readerState_->Close(readerStream_);
    // Cleared at once so that a later DeleteReader does not hand the closed stream state to
    // Release.
    readerStream_ = nullptr;
    bool ok = true;
    if (r < 0) {
        compressionStatus_ = r;
        RecordCompressionError((openMode_ & kModeOut) ? kErrorCompressionWrite
                                                      : kErrorCompressionRead);
        // The failure is carried to the end so that the reader object is deleted in this case too.
        ok = false;
    }
    delete readerState_;
    readerState_ = nullptr;
    return ok;
}
