/*
 * Puts a buffering stream in front of another one: writes collect in memory while their frames are
 * scanned, and a frame tagged 42 or too many bytes make the stream replay what it holds into the
 * target. After that, calls are simply forwarded. Reading, cloning, copying, resizing or a real
 * seek opens it first, because only the target can serve them. One holding flag decides between
 * the two states, and it never goes back to true.
 */
#include "first_page_gate.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "host/lib/stream_object.h"

namespace {

constexpr uint32_t kSignatureBytes = 8;
constexpr uint32_t kFrameBytes = 8;  // tag and payload size, both 32-bit little-endian
constexpr uint32_t kFirstPageTag = 42;
// A document without pages is a few hundred bytes; more than this is no such document.
constexpr size_t kMostHeld = 64 * 1024;

uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

class GateStream final : public StreamObject<GateStream> {
public:
    explicit GateStream(IStream* target) : target_(target) { target_->AddRef(); }

    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        const HRESULT hr = Open();
        return FAILED(hr) ? hr : target_->Read(pv, cb, pcbRead);
    }

    // Appends to held_ and moves the scan forward, so a header split over several calls is
    // recognised once its last byte arrives.
    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (!holding_) {
            return target_->Write(pv, cb, pcbWritten);
        }
        if (pcbWritten != nullptr) {
            *pcbWritten = 0;
        }
        if (pv == nullptr && cb != 0) {
            return STG_E_INVALIDPOINTER;
        }
        // An allocation failure becomes an HRESULT instead of an exception leaving a COM method;
        // the count is already 0 by then.
        try {
            const auto* bytes = static_cast<const uint8_t*>(pv);
            held_.insert(held_.end(), bytes, bytes + cb);
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
        if (pcbWritten != nullptr) {
            *pcbWritten = cb;
        }
        // Each complete frame is looked at once; a page, or more than a page-less document
        // can be, opens the gate.
        while (next_ + kFrameBytes <= held_.size() && !pageSeen_) {
            // Only the eight header bytes need to be present, not the payload. With next_ at 8 and
            // a payload size of 100, the next header is looked for at 8 + 8 + 100 = 116, even if
            // held_ ends before that. The 64-bit sum keeps a size near 4 GiB from wrapping.
            pageSeen_ = ReadU32(held_, next_) == kFirstPageTag;
            next_ += uint64_t{kFrameBytes} + ReadU32(held_, next_ + 4);
        }
        // Exactly 65536 bytes are still held; one more opens the gate.
        if (pageSeen_ || held_.size() > kMostHeld) {
            return Open();
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* newPosition) override {
        // Asking where the stream stands, or where it ends, is answered from what is held.
        const bool toEnd =
            origin == STREAM_SEEK_SET
                ? move.QuadPart == static_cast<int64_t>(held_.size())
                : move.QuadPart == 0 && (origin == STREAM_SEEK_CUR || origin == STREAM_SEEK_END);
        // Held writes only append, so the position is always the end: with 300 bytes held, a seek
        // to 300 from the start, or by 0 from the current position or the end, changes nothing.
        if (holding_ && toEnd) {
            if (newPosition != nullptr) {
                newPosition->QuadPart = held_.size();
            }
            return S_OK;
        }
        const HRESULT hr = Open();
        return FAILED(hr) ? hr : target_->Seek(move, origin, newPosition);
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override {
        const HRESULT hr = Open();
        return FAILED(hr) ? hr : target_->SetSize(newSize);
    }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                     ULARGE_INTEGER* pcbWritten) override {
        const HRESULT hr = Open();
        return FAILED(hr) ? hr : target_->CopyTo(target, cb, pcbRead, pcbWritten);
    }
    // The host commits its own output once the import is judged; the filter's commit of a
    // held document has nothing to bring to the disk yet.
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override {
        return holding_ ? S_OK : target_->Commit(flags);
    }
    HRESULT STDMETHODCALLTYPE Revert() override { return holding_ ? S_OK : target_->Revert(); }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb,
                                         DWORD type) override {
        return target_->LockRegion(offset, cb, type);
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb,
                                           DWORD type) override {
        return target_->UnlockRegion(offset, cb, type);
    }
    // The target's name and mode, and the size of the document so far.
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* statstg, DWORD statFlag) override {
        const HRESULT hr = target_->Stat(statstg, statFlag);
        if (SUCCEEDED(hr) && holding_) {
            statstg->cbSize.QuadPart = held_.size();
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
        const HRESULT hr = Open();
        return FAILED(hr) ? hr : target_->Clone(ppstm);
    }

    bool HoldsNoPage() const { return holding_; }

    // Replays held_ into the target in order. The flag is cleared before the first write, so the
    // bytes are replayed at most once, even when a write fails.
    HRESULT Open() {
        if (!holding_) {
            return S_OK;
        }
        holding_ = false;
        size_t done = 0;
        while (done < held_.size()) {
            const size_t left = held_.size() - done;
            // ULONG is 32 bits while held_.size() may be wider, hence the cap per call; a short
            // write moves done forward and the loop sends the rest.
            const auto chunk = static_cast<ULONG>(left < 0x7FFFFFFF ? left : 0x7FFFFFFF);
            ULONG written = 0;
            const HRESULT hr = target_->Write(held_.data() + done, chunk, &written);
            if (FAILED(hr)) {
                return hr;
            }
            // Success with nothing written would otherwise loop forever.
            if (written == 0) {
                return STG_E_WRITEFAULT;
            }
            done += written;
        }
        // Swapping with an empty vector gives the memory back, which clear() need not do.
        std::vector<uint8_t>().swap(held_);
        return S_OK;
    }

private:
    friend class StreamObject<GateStream>;
    ~GateStream() { target_->Release(); }

    IStream* target_;
    bool holding_ = true;
    bool pageSeen_ = false;
    std::vector<uint8_t> held_;
    uint64_t next_ = kSignatureBytes;  // where the next frame starts in held_
};

}  // namespace

IStream* CreateFirstPageGate(IStream* target) {
    return target != nullptr ? new (std::nothrow) GateStream(target) : nullptr;
}

bool GateHoldsNoPage(IStream* gate) {
    // A null pointer or a stream of another class gives null here, and so the answer false.
    const auto* stream = dynamic_cast<const GateStream*>(gate);
    return stream != nullptr && stream->HoldsNoPage();
}

HRESULT OpenGate(IStream* gate) {
    auto* stream = dynamic_cast<GateStream*>(gate);
    return stream != nullptr ? stream->Open() : E_INVALIDARG;
}
