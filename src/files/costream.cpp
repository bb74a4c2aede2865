/*
 * Lets standard iostream code read and write a COM IStream. Output collects in a put area and
 * reaches IStream::Write when the area overflows or on a sync, seek, refill or close, while a
 * block at least as large as the put buffer bypasses it. The stream has one seek pointer for both
 * directions, so flush_buffers also hands unread input back, which keeps that pointer at the
 * caller's position. A buffer starts open or closed, is opened by attach or one of the
 * compound-file calls, and owns its references until close. costream owns one such buffer and
 * turns failed HRESULTs into stream state.
 */
#include "files/costream.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "files/com_init_holder.h"
#include "files/open_mode.h"
#include "platform/services.h"

// Receives the converted path or stream name of the compound-file operations.
constexpr size_t kWideNameUnits = 261;
// Both compound-file names pass through this one buffer, so a converted name is good only until
// the next ConvertName call and must be handed to COM before then.
char16_t WideNameBuffer[kWideNameUnits];

// Defined here so that every module that uses the adapter initialises COM at load.
ComInitHolder g_ComInitHolder;

ComInitHolder::ComInitHolder() {
    const HRESULT hr = CoInitialize(nullptr);
    // S_FALSE means COM was already initialised on this thread. It still counts as an
    // initialisation and needs its own CoUninitialize, while a failed call must not be balanced.
    initialised_ = hr == S_OK || hr == S_FALSE;
}

ComInitHolder::~ComInitHolder() {
    if (initialised_) {
        CoUninitialize();
    }
}

namespace {

// Covers the access values STGM_READ (0), STGM_WRITE (1) and STGM_READWRITE (2). They are numbers,
// not separate bits, so they have to be masked out and compared.
constexpr DWORD kStgmAccessMask = 0x3;
constexpr DWORD kStgmShareMask = 0x70;

// File names are UTF-8 here. Refuses malformed text and anything that does not fit the buffer
// with its terminator; nothing is written past it.
bool ConvertName(const char* text) {
    if (text == nullptr) {
        return false;
    }
    const std::optional<std::u16string> wide = Widen(text, CP_UTF8, MB_ERR_INVALID_CHARS);
    // A name of 260 units still fits, with its terminator in the last place. One of 261 is
    // refused.
    if (!wide || wide->size() >= kWideNameUnits) {
        return false;
    }
    std::copy(wide->begin(), wide->end(), WideNameBuffer);
    WideNameBuffer[wide->size()] = 0;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------- costreambuf

costreambuf::costreambuf(IStream* stream, uint32_t bufferSize)
    : getBuffer_(bufferSize < 2 ? 2 : bufferSize, 0),
      putBuffer_(bufferSize < 2 ? 2 : bufferSize, 0) {
    // Both buffers hold at least 2 bytes, which leaves the put area one byte besides the reserved
    // one. Without a stream the put area stays null, so the first character written goes to
    // overflow and fails there.
    ResetGetArea();
    setp(nullptr, nullptr);
    if (stream != nullptr) {
        attach(stream);
    }
}

costreambuf::~costreambuf() {
    // The result of this close is lost. A caller that must know whether the last output was stored
    // has to call close itself first.
    if (is_open()) {
        close();
    }
}

void costreambuf::ResetPutArea() {
    // The last byte stays free for the character that overflows a full area.
    setp(putBuffer_.data(), putBuffer_.data() + putBuffer_.size() - 1);
}

void costreambuf::ResetGetArea() {
    // With all three pointers equal the area counts as empty, so the next read goes through
    // underflow.
    setg(getBuffer_.data(), getBuffer_.data(), getBuffer_.data());
}

bool costreambuf::is_open() const {
    return stream_ != nullptr;
}

IStream* costreambuf::stream() const {
    return stream_;
}

HRESULT costreambuf::attach(IStream* stream) {
    // On refusal the reference stays with the caller, who must release it, as open_in_storage
    // does. A null stream is accepted and leaves the buffer closed.
    if (is_open()) {
        return STG_E_INVALIDFUNCTION;
    }
    stream_ = stream;
    if (stream_ != nullptr) {
        ResetPutArea();
        ResetGetArea();
    }
    return S_OK;
}

HRESULT costreambuf::FlushAll() {
    HRESULT hr = S_OK;
    // One flush may succeed and still store only part. With 100 bytes pending and 60 stored, the
    // remaining 40 are moved to the front and the loop goes round again. A pass that leaves the
    // count unchanged ends it, since it would otherwise spin for ever.
    while (pptr() != pbase()) {
        const std::ptrdiff_t before = pptr() - pbase();
        hr = flush_buffers();
        if (FAILED(hr)) {
            return hr;
        }
        if (pptr() - pbase() == before) {
            return STG_E_WRITEFAULT;
        }
    }
    // With nothing pending this call still matters: it gives unread input back to the stream, and
    // it reports STG_E_INVALIDFUNCTION for a closed buffer.
    return flush_buffers();
}

HRESULT costreambuf::close() {
    if (!is_open()) {
        return STG_E_INVALIDFUNCTION;
    }
    // The flush result is kept for the caller, but the references are released either way. Output
    // that could not be written is dropped, and the buffer ends up closed even when an error is
    // returned.
    const HRESULT hr = FlushAll();
    stream_->Release();
    stream_ = nullptr;
    if (storage_ != nullptr) {
        storage_->Release();
        storage_ = nullptr;
    }
    append_ = 0;
    // Nothing can be written any more: output must fail, not collect in the buffer.
    setp(nullptr, nullptr);
    ResetGetArea();
    return hr;
}

HRESULT costreambuf::set_size(uint32_t size) {
    if (!is_open()) {
        return STG_E_INVALIDFUNCTION;
    }
    ULARGE_INTEGER newSize;
    newSize.QuadPart = size;
    return stream_->SetSize(newSize);
}

HRESULT costreambuf::get_mode(uint32_t* mode, uint32_t* share) {
    if (!is_open()) {
        return STG_E_INVALIDFUNCTION;
    }
    STATSTG stat{};
    // STATFLAG_NONAME keeps Stat from allocating a name string that would have to be freed here.
    const HRESULT hr = stream_->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) {
        return hr;
    }
    return stgm_to_mode(stat.grfMode, mode, share) ? S_OK : STG_E_INVALIDFLAG;
}

costreambuf* costreambuf::set_buffer(char* /*buffer*/, int32_t /*size*/) {
    return this;
}

costreambuf* costreambuf::assign(costreambuf& other) {
    // The HRESULT is not passed on. After a failed clone this buffer is closed, which is_open
    // shows.
    copy_state(other);
    return this;
}

HRESULT costreambuf::copy_state(costreambuf& other) {
    if (&other == this) {
        return S_OK;
    }
    // Closing first writes this buffer's own pending output before the areas are dropped.
    HRESULT hr = S_OK;
    if (is_open()) {
        hr = close();
    }
    // Only the buffer sizes are taken over, not their contents. Assigning may move the storage of
    // the vectors, so the area pointers must be set again straight afterwards.
    getBuffer_.assign(other.getBuffer_.size(), 0);
    putBuffer_.assign(other.putBuffer_.size(), 0);
    ResetGetArea();
    setp(nullptr, nullptr);
    if (other.is_open()) {
        IStream* clone = nullptr;
        // The clone works on the same bytes as the original but has a seek pointer of its own.
        hr = other.stream_->Clone(&clone);
        if (FAILED(hr)) {
            return hr;
        }
        if (other.storage_ != nullptr) {
            // Each buffer releases its storage in close, so the shared storage needs one reference
            // for each of them.
            other.storage_->AddRef();
        }
        storage_ = other.storage_;
        append_ = other.append_;
        hr = attach(clone);
    }
    return hr;
}

// Makes one attempt to empty the put area. On a short write the rest stays pending, possibly with
// a success code, so callers compare the pending count before and after, or use FlushAll.
HRESULT costreambuf::flush_buffers() {
    if (!is_open()) {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT hr = S_OK;
    const std::ptrdiff_t unread = egptr() - gptr();
    const auto pending = static_cast<ULONG>(pptr() - pbase());
    // Unread input is given back before output goes out, so that the output lands at the
    // caller's position and not behind the read-ahead.
    if (unread > 0 && pending > 0) {
        LARGE_INTEGER back;
        // Example: 512 bytes were read ahead and the caller has taken 10, so 502 are unread.
        // Seeking back by 502 puts the output at offset 10 instead of 512.
        back.QuadPart = -static_cast<LONGLONG>(unread);
        hr = stream_->Seek(back, STREAM_SEEK_CUR, nullptr);
        if (FAILED(hr)) {
            return hr;
        }
        ResetGetArea();
    }
    if (pending > 0) {
        // In append mode the end is sought before each write, so output lands there even if the
        // caller has moved the position since.
        if (append_ != 0) {
            LARGE_INTEGER zero;
            zero.QuadPart = 0;
            hr = stream_->Seek(zero, STREAM_SEEK_END, nullptr);
            if (FAILED(hr)) {
                return hr;
            }
        }
        ULONG written = 0;
        hr = stream_->Write(pbase(), pending, &written);
        // A count above what was asked for would make the unsigned subtraction below wrap round.
        if (written > pending) {
            written = pending;
        }
        if (FAILED(hr) || written < pending) {
            // The put area is left exactly as it was. FlushAll and put_char recognise a flush that
            // stored nothing by this.
            if (written == 0) {
                return FAILED(hr) ? hr : STG_E_WRITEFAULT;
            }
            const ULONG left = pending - written;
            // At least one byte has gone out, so the rest fits the area again even if the reserved
            // last byte was in use: of 512 pending, at most 511 remain. Source and target can
            // overlap, hence memmove.
            std::memmove(putBuffer_.data(), putBuffer_.data() + written, left);
            ResetPutArea();
            pbump(static_cast<int>(left));
            return hr;
        }
    }
    ResetPutArea();
    // Unread input is still here only if there was no output to write, since the branch above has
    // otherwise dealt with it.
    if (egptr() != gptr()) {
        LARGE_INTEGER back;
        back.QuadPart = -static_cast<LONGLONG>(egptr() - gptr());
        hr = stream_->Seek(back, STREAM_SEEK_CUR, nullptr);
        ResetGetArea();
    }
    return hr;
}

HRESULT costreambuf::put_char(int c) {
    if (!is_open()) {
        return STG_E_INVALIDFUNCTION;
    }
    // An overflow call with no character stores nothing and does not flush.
    if (c == traits_type::eof()) {
        return S_OK;
    }
    // A full area keeps its last byte for exactly this character.
    *pptr() = traits_type::to_char_type(c);
    // For a full area this moves the put pointer one past its end, into the reserved byte. With a
    // 512-byte buffer, 511 pending bytes become 512 and go out in one write.
    pbump(1);
    const std::ptrdiff_t pending = pptr() - pbase();
    const HRESULT hr = flush_buffers();
    // An unchanged count means no byte was stored. If 100 of 512 bytes had gone out, 412 would
    // remain and the new character would be among them, so it counts as taken.
    if (pptr() - pbase() == pending) {
        // Nothing was stored: the character is not taken, and the put pointer never stays
        // past the area.
        pbump(-1);
        return FAILED(hr) ? hr : STG_E_WRITEFAULT;
    }
    return hr;
}

HRESULT costreambuf::fill_buffer(int* next) {
    if (next != nullptr) {
        *next = -1;
    }
    if (!is_open()) {
        return STG_E_INVALIDFUNCTION;
    }
    // The byte is only looked at. The get pointer does not advance, so repeated calls give the
    // same byte until the caller consumes it.
    if (gptr() < egptr()) {
        // Without the cast through unsigned char, a byte 0xFF could come out as -1 and look like
        // the end of the stream.
        if (next != nullptr) {
            *next = static_cast<unsigned char>(*gptr());
        }
        return S_OK;
    }
    // Pending output has to go out first, because reading moves the seek pointer it would be
    // written at.
    HRESULT hr = flush_buffers();
    if (FAILED(hr)) {
        return hr;
    }
    ULONG got = 0;
    const auto size = static_cast<ULONG>(getBuffer_.size());
    hr = stream_->Read(getBuffer_.data(), size, &got);
    if (FAILED(hr)) {
        return hr;
    }
    // The count becomes the end of the get area, so a larger one would let reads run past the
    // buffer.
    if (got > size) {
        return STG_E_READFAULT;
    }
    if (got == 0) {
        return S_FALSE;
    }
    setg(getBuffer_.data(), getBuffer_.data(), getBuffer_.data() + got);
    if (next != nullptr) {
        *next = static_cast<unsigned char>(getBuffer_[0]);
    }
    return S_OK;
}

HRESULT costreambuf::seek_stream(int64_t offset, int64_t extra, int32_t direction, int64_t* result,
                                 uint32_t which) {
    // The direction bits are only checked for presence. Reading and writing share one position, so
    // either bit moves both.
    if ((which & (kModeIn | kModeOut)) == 0) {
        return STG_E_INVALIDFLAG;
    }
    if (!is_open()) {
        return STG_E_INVALIDFUNCTION;
    }
    // All pending output goes out at the old position before the move.
    HRESULT hr = FlushAll();
    if (FAILED(hr)) {
        return hr;
    }
    DWORD origin = STREAM_SEEK_SET;
    switch (direction) {
        case 0:
            origin = STREAM_SEEK_SET;
            break;
        case 1:
            origin = STREAM_SEEK_CUR;
            break;
        case 2:
            origin = STREAM_SEEK_END;
            break;
        default:
            return STG_E_INVALIDFLAG;
    }
    int64_t move = 0;
    constexpr int64_t kLimit = int64_t{1} << 32;
    // The two parts are added with an overflow check, and the sum must lie from -2^32 up to but
    // not including 2^32.
    if (__builtin_add_overflow(offset, extra, &move) || move < -kLimit || move >= kLimit) {
        return E_NOTIMPL;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = move;
    ULARGE_INTEGER position;
    position.QuadPart = 0;
    hr = stream_->Seek(distance, origin, &position);
    if (FAILED(hr)) {
        return hr;
    }
    // Positions are limited to 32 bits, so 0xFFFFFFFF is the last one reported.
    if (position.QuadPart > 0xFFFFFFFFu) {
        return E_NOTIMPL;
    }
    if (result != nullptr) {
        *result = static_cast<int64_t>(position.QuadPart);
    }
    return hr;
}

// Works through the bits in order, and later tests see what earlier ones changed: no-create,
// priority and convert each drop no-replace before it is tested. The caller's `mode` and `share`
// are altered even when the result is false, whereas `flags` is written only on success.
bool costreambuf::mode_to_stgm(uint32_t& mode, uint32_t& share, DWORD* flags) {
    DWORD f = 0;
    mode |= kModeBinary;
    if (mode & kModeNoCreate) {
        mode &= ~kModeNoReplace;
        mode |= kModeIn | kModeOut;
        // The deny bits must go before exclusive is set. Otherwise 2 would become 3, which the
        // switch below takes as deny none.
        share = (share & ~(kShareDenyWrite | kShareDenyRead)) | kShareExclusive;
        f |= kStgmSimple;
    }
    if (mode & kModePriority) {
        mode &= ~kModeNoReplace;
        mode |= kModeIn;
        f |= kStgmPriority;
    }
    if (mode & kModeDeleteOnRelease) {
        f |= STGM_DELETEONRELEASE;
    }
    if (mode & kModeConvert) {
        mode &= ~kModeNoReplace;
        mode |= kModeIn | kModeOut;
        f |= STGM_CONVERT;
    }
    if (mode & kModeNoScratch) {
        f |= kStgmNoScratch;
    }
    if (mode & kModeNoReplace) {
        f |= STGM_TRANSACTED;
    }
    // Truncating implies writing, and this has to be settled before the access flags are chosen
    // below.
    if (mode & kModeTruncate) {
        mode |= kModeOut;
    }
    if ((mode & (kModeNoCreate | kModeNoReplace)) == 0) {
        f |= STGM_CREATE;
    }
    if (mode & kModeOut) {
        f |= (mode & kModeIn) ? STGM_READWRITE : STGM_WRITE;
        // Plain output implies truncation, and open_in_storage relies on finding that bit in
        // `mode` afterwards. For example, kModeOut alone (0x02) comes back as 0x32, with binary
        // and truncate added.
        if ((mode & (kModeIn | kModeAtEnd | kModeAppend | kModeNoReplace)) == 0) {
            mode |= kModeTruncate;
        }
    } else if ((mode & kModeIn) == 0) {
        return false;
    } else {
        f |= STGM_READ;
    }
    // Values other than 1, 2 and 4, including 0 and mixtures such as 3, fall through to deny none.
    switch (share & 0x7) {
        case kShareExclusive:
            f |= STGM_SHARE_EXCLUSIVE;
            break;
        case kShareDenyWrite:
            f |= STGM_SHARE_DENY_WRITE;
            break;
        case kShareDenyRead:
            f |= STGM_SHARE_DENY_READ;
            break;
        default:
            f |= STGM_SHARE_DENY_NONE;
            break;
    }
    if (flags != nullptr) {
        *flags = f;
    }
    return true;
}

// Not an exact inverse of mode_to_stgm. For example, STGM_READWRITE | STGM_SHARE_EXCLUSIVE (0x12)
// gives mode 0xA3, which is in, out, binary and no-replace, and share 1. When the result is false,
// `mode` may already hold some of the bits.
bool costreambuf::stgm_to_mode(DWORD flags, uint32_t* mode, uint32_t* share) {
    if (mode != nullptr) {
        *mode = kModeBinary;
        DWORD access = flags & kStgmAccessMask;
        // Write-only access is reported as in and out together.
        if (access == STGM_WRITE) {
            access = STGM_READWRITE;
        }
        const bool transacted = (flags & STGM_TRANSACTED) != 0;
        const bool simple = (flags & kStgmSimple) != 0;
        // These two flags stand for no-replace and no-create, a pair that mode_to_stgm does not
        // produce together.
        if (transacted && simple) {
            return false;
        }
        if (transacted) {
            *mode |= kModeNoReplace;
        }
        if (simple) {
            *mode |= kModeNoCreate;
        }
        if (access == STGM_READ) {
            *mode |= kModeIn;
        } else if (access == STGM_READWRITE) {
            *mode |= kModeIn | kModeOut;
        } else {
            return false;
        }
        const bool create = (flags & STGM_CREATE) != 0;
        const bool convert = (flags & STGM_CONVERT) != 0;
        if (create && convert) {
            return false;
        }
        if (!create && !convert) {
            *mode |= kModeNoReplace;
        }
        if (convert) {
            *mode |= kModeConvert | kModeNoCreate;
        }
        if (flags & kStgmPriority) {
            *mode |= kModePriority;
        }
        if (flags & STGM_DELETEONRELEASE) {
            *mode |= kModeDeleteOnRelease;
        }
        if (flags & kStgmNoScratch) {
            *mode |= kModeNoScratch;
        }
        // Append has no storage flag, so it comes from this buffer's own state and not from
        // `flags`.
        if (append_ != 0) {
            *mode |= kModeAppend;
        }
    }
    if (share != nullptr) {
        switch (flags & kStgmShareMask) {
            case STGM_SHARE_EXCLUSIVE:
                *share = kShareExclusive;
                break;
            case STGM_SHARE_DENY_WRITE:
                *share = kShareDenyWrite;
                break;
            case STGM_SHARE_DENY_READ:
                *share = kShareDenyRead;
                break;
            case STGM_SHARE_DENY_NONE:
                *share = kShareDenyNone;
                break;
            default:
                *share = 0;
                return false;
        }
    }
    return true;
}

HRESULT costreambuf::create_compound(const char* path, uint32_t mode, uint32_t share) {
    if (!ConvertName(path)) {
        return STG_E_INVALIDNAME;
    }
    if (is_open()) {
        return STG_E_INVALIDFUNCTION;
    }
    // Conversion concerns the storage only. Working on a copy keeps the bits that mode_to_stgm
    // adds out of the mode used for the stream below.
    uint32_t storageMode = mode | kModeConvert;
    DWORD flags = 0;
    if (!mode_to_stgm(storageMode, share, &flags)) {
        return STG_E_INVALIDFLAG;
    }
    IStorage* storage = nullptr;
    HRESULT hr = StgCreateDocfile(WideNameBuffer, flags, 0, &storage);
    if (FAILED(hr)) {
        return hr;
    }
    if (storage_ != nullptr) {
        storage_->Release();
    }
    // The member is set before the stream is opened, because open_in_storage closes the buffer on
    // a late failure and close releases whatever storage is held here.
    storage_ = storage;
    // Converts its own name into WideNameBuffer, overwriting the path, which StgCreateDocfile has
    // finished with by now.
    hr = open_in_storage(storage_, "CONTENTS", mode, share);
    if (FAILED(hr) && !is_open() && storage_ != nullptr) {
        // A closed buffer is never closed again, so the storage goes now (unless the failed
        // open closed the buffer and released it already).
        storage_->Release();
        storage_ = nullptr;
    }
    return hr;
}

// Takes no reference to `storage`, which stays the caller's. create_compound keeps its own alive
// through storage_.
HRESULT costreambuf::open_in_storage(IStorage* storage, const char* name, uint32_t mode,
                                     uint32_t share) {
    if (!ConvertName(name)) {
        return STG_E_INVALIDNAME;
    }
    if (storage == nullptr) {
        return STG_E_INVALIDPOINTER;
    }
    if (is_open()) {
        return STG_E_INVALIDFUNCTION;
    }
    mode &= ~(kModeConvert | kModeNoReplace);
    // COM opens streams inside a storage for exclusive use only, so the caller's share is
    // overridden.
    share = kShareExclusive;
    DWORD flags = 0;
    if (!mode_to_stgm(mode, share, &flags)) {
        return STG_E_INVALIDFLAG;
    }
    IStream* opened = nullptr;
    HRESULT hr = storage->OpenStream(WideNameBuffer, nullptr, flags, 0, &opened);
    if (FAILED(hr)) {
        return hr;
    }
    hr = attach(opened);
    if (FAILED(hr)) {
        opened->Release();
        return hr;
    }
    int64_t position = 0;
    // At-end positions the stream once. Append does so too, but also sets append_, which sends
    // each later write to the end. Both take precedence over truncation.
    if (mode & (kModeAtEnd | kModeAppend)) {
        append_ = static_cast<int16_t>(mode & kModeAppend);
        hr = seek_stream(0, 0, 2, &position, kModeIn | kModeOut);
    } else if (mode & kModeTruncate) {
        hr = seek_stream(0, 0, 0, &position, kModeIn | kModeOut);
        if (SUCCEEDED(hr)) {
            hr = set_size(0);
        }
    }
    if (FAILED(hr)) {
        // The close result is ignored so that the caller gets the error that caused it.
        close();
    }
    return hr;
}

std::streamsize costreambuf::xsputn(const char* data, std::streamsize count) {
    // A block larger than the put area goes to the stream in whole writes once the pending
    // output is out, rather than one put area at a time.
    if (!is_open() || count < static_cast<std::streamsize>(putBuffer_.size())) {
        return std::streambuf::xsputn(data, count);
    }
    if (FAILED(FlushAll())) {
        return 0;
    }
    // This path does not write through flush_buffers, so append mode has to seek to the end
    // itself.
    if (append_ != 0) {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        if (FAILED(stream_->Seek(zero, STREAM_SEEK_END, nullptr))) {
            return 0;
        }
    }
    constexpr std::streamsize kMaxWrite = 0x7FFFFFFF;
    std::streamsize done = 0;
    while (done < count) {
        // ULONG holds 32 bits, so a larger count would be cut off by the cast. Capping each write
        // keeps the loop correct for blocks of any length.
        const auto chunk = static_cast<ULONG>(std::min(count - done, kMaxWrite));
        ULONG written = 0;
        const HRESULT hr = stream_->Write(data + done, chunk, &written);
        done += std::min(written, chunk);
        // A short write goes on with the rest, as flushing does, until a write stores nothing.
        if (FAILED(hr) || written == 0) {
            break;
        }
    }
    return done;
}

std::streambuf::int_type costreambuf::overflow(int_type c) {
    // not_eof turns an end-of-file argument into some other value, so a successful call without a
    // character is not mistaken for a failure.
    return SUCCEEDED(put_char(c)) ? traits_type::not_eof(c) : traits_type::eof();
}

std::streambuf::int_type costreambuf::underflow() {
    int next = -1;
    const HRESULT hr = fill_buffer(&next);
    // The end of the stream arrives as S_FALSE, which SUCCEEDED would accept, so the test is for
    // S_OK itself.
    if (hr != S_OK || next < 0) {
        return traits_type::eof();
    }
    return next;
}

int costreambuf::sync() {
    // Also gives unread input back to the stream. A closed buffer yields -1.
    return SUCCEEDED(FlushAll()) ? 0 : -1;
}

std::streambuf::pos_type costreambuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                              std::ios_base::openmode which) {
    // The start of the stream is the default. Position queries such as tellg also come through
    // here, as a move of 0 from the current position, and so flush the buffers.
    int32_t direction = 0;
    if (dir == std::ios_base::cur) {
        direction = 1;
    } else if (dir == std::ios_base::end) {
        direction = 2;
    }
    uint32_t bits = 0;
    if (which & std::ios_base::in) {
        bits |= kModeIn;
    }
    if (which & std::ios_base::out) {
        bits |= kModeOut;
    }
    int64_t position = 0;
    if (FAILED(seek_stream(off, 0, direction, &position, bits))) {
        return pos_type(off_type(-1));
    }
    return pos_type(position);
}

std::streambuf::pos_type costreambuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

// ------------------------------------------------------------------------------ costream

costream::costream(IStream* stream) : std::iostream(nullptr), buffer_(new costreambuf(stream)) {
    // The base was built without a buffer and therefore has badbit set. Installing the buffer
    // clears the state, so even a costream without a stream starts out good. The call is qualified
    // because this class has an rdbuf of its own.
    std::iostream::rdbuf(buffer_);
}

costream::~costream() {
    // Deleting the buffer closes it if it is open, which writes pending output and releases the
    // stream.
    delete buffer_;
}

bool costream::is_open() const {
    return buffer_->is_open();
}

IStream* costream::stream() const {
    return buffer_->stream();
}

costreambuf* costream::rdbuf() const {
    return buffer_;
}

bool costream::get_mode(uint32_t* mode, uint32_t* share) {
    // A failure here is only returned and leaves the stream state alone, unlike in the operations
    // below.
    return SUCCEEDED(buffer_->get_mode(mode, share));
}

costreambuf* costream::setbuf(char* buffer, int32_t size) {
    if (is_open()) {
        set_failure(STG_E_INVALIDFUNCTION);
        return nullptr;
    }
    return buffer_->set_buffer(buffer, size);
}

HRESULT costream::set_size(uint32_t size) {
    const HRESULT hr = buffer_->set_size(size);
    if (FAILED(hr)) {
        set_failure(hr);
    }
    return hr;
}

HRESULT costream::attach(IStream* stream) {
    // Success does not clear state bits left by an earlier failure. Among these wrappers only
    // close does that.
    const HRESULT hr = buffer_->attach(stream);
    if (FAILED(hr)) {
        set_failure(hr);
    }
    return hr;
}

HRESULT costream::close() {
    const HRESULT hr = buffer_->close();
    // Closing a stream that is not open counts as a failure and sets failbit.
    if (FAILED(hr)) {
        set_failure(hr);
    } else {
        clear();
    }
    return hr;
}

HRESULT costream::create_compound(const char* path, uint32_t mode, uint32_t share) {
    const HRESULT hr = buffer_->create_compound(path, mode, share);
    if (FAILED(hr)) {
        set_failure(hr);
    }
    return hr;
}

HRESULT costream::open_in_storage(IStorage* storage, const char* name, uint32_t mode,
                                  uint32_t share) {
    const HRESULT hr = buffer_->open_in_storage(storage, name, mode, share);
    if (FAILED(hr)) {
        set_failure(hr);
    }
    return hr;
}

void costream::set_failure(HRESULT /*code*/) {
    // The code itself is not stored, so the HRESULT returned by the operation is the only detail.
    // If the caller has enabled exceptions for failbit, setstate throws and the operation does not
    // return its HRESULT.
    setstate(std::ios_base::failbit |
             (std::iostream::rdbuf() == nullptr ? std::ios_base::badbit : std::ios_base::goodbit));
}
