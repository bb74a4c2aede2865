/*
 * Puts a COM stream behind the file interface: the constructor hands the base class a new
 * costream, and the methods here cast the inherited pointer back to it to reach the IStream.
 * Reading, writing and line handling stay in the base class, which consults the open mode stored
 * here for line reading and for the compressed reader's mode text.
 */
#include "files/oryx_ole_stream.h"

#include "base/error_state.h"

OryxOleStream::OryxOleStream(IStream* stream, int32_t bufferSize, BOOL reportErrors,
                             BOOL throwExceptions)
    : OryxStreamFile(new costream(stream), bufferSize, reportErrors, throwExceptions) {
    if (IsOpen()) {
        Costream()->get_mode(&openMode_, nullptr);
    }
}

OryxOleStream::~OryxOleStream() = default;

costream* OryxOleStream::Costream() const {
    // The cast is unchecked, so a stream installed through SetStream must be a costream too.
    return static_cast<costream*>(stream_);
}

bool OryxOleStream::IsStreamBased(int32_t /*unused*/) {
    return true;
}

bool OryxOleStream::IsOpen() {
    return hasStream_ && stream_ != nullptr && Costream()->is_open();
}

uint32_t OryxOleStream::GetSize() {
    if (!IsOpen()) {
        return 0;
    }
    // Output still in the put buffer is part of the stream's size.
    stream_->flush();
    STATSTG stat{};
    // STATFLAG_NONAME leaves the name out of the result, so there is no string to free afterwards.
    if (FAILED(Costream()->stream()->Stat(&stat, STATFLAG_NONAME))) {
        return 0;
    }
    return stat.cbSize.u.LowPart;
}

void OryxOleStream::Close() {
    if (stream_ != nullptr) {
        Costream()->close();
    }
}

HRESULT OryxOleStream::SetSize(uint32_t size) {
    if (!IsOpen()) {
        return 0;
    }
    ULARGE_INTEGER newSize;
    newSize.QuadPart = size;
    return Costream()->stream()->SetSize(newSize);
}

bool OryxOleStream::OpenByPath(PathName path, uint32_t mode, uint32_t share) {
    if (!path.IsValid()) {
        RG_SET_FILE_LINE_ERROR("oryxfile", 4497);
        return false;
    }
    if (!hasStream_ || stream_ == nullptr) {
        RG_SET_FILE_LINE_ERROR("oryxfile", 4498);
        return false;
    }
    // State bits left from earlier use would otherwise make operations on the newly opened stream
    // fail.
    ClearState();
    if ((mode & kModeIn) && !(mode & kModeOut)) {
        mode |= kModeNoCreate;
    }
    openMode_ = mode;
    const String_256 text = path.GetPath(false);
    const uint32_t storageShare = share == 0x40 ? kShareDenyNone : share;
    if (FAILED(Costream()->create_compound(text.Text(), mode | kModeBinary, storageShare))) {
        GotError(kErrorFileOpen);
        return false;
    }
    return true;
}

bool OryxOleStream::AttachStream(IStream* stream) {
    return stream_ != nullptr && SUCCEEDED(Costream()->attach(stream));
}
