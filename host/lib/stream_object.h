// What the host's streams have alike: they answer for IUnknown, ISequentialStream and IStream,
// count their references (the last Release deletes the stream as its own class), copy through
// their own Read and Write, and neither revert nor lock. A stream overrides what it does
// otherwise.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/win32.h"

// Stream is the deriving class itself, which lets Release delete the right type without a virtual
// destructor. A class with a private destructor must make this base a friend.
template <class Stream>
class StreamObject : public IStream {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) ||
            IsEqualIID(riid, IID_IStream)) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because refs_ is gone once the object is deleted. The
        // atomic decrement lets just one caller see 0.
        const ULONG left = --refs_;
        if (left == 0) {
            delete static_cast<Stream*>(this);
        }
        return left;
    }

    // Copies from this stream's current position in parts of at most 65536 bytes: a cb of 100000
    // takes 65536 and then 34464. A source that ends early is no error, so cb may exceed what is
    // left, and the counts tell how much was copied.
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                     ULARGE_INTEGER* pcbWritten) override {
        if (target == nullptr) {
            return STG_E_INVALIDPOINTER;
        }
        uint64_t read = 0;
        uint64_t written = 0;
        HRESULT hr = S_OK;
        char buffer[65536];
        while (read < cb.QuadPart) {
            const auto chunk =
                static_cast<ULONG>(std::min<uint64_t>(sizeof buffer, cb.QuadPart - read));
            ULONG got = 0;
            hr = Read(buffer, chunk, &got);
            if (FAILED(hr) || got == 0) {
                break;
            }
            read += got;
            ULONG put = 0;
            hr = target->Write(buffer, got, &put);
            // Added before the check so that pcbWritten includes what a failing Write still
            // reports as taken. This stream has by then moved past the whole part it read.
            written += put;
            if (FAILED(hr)) {
                break;
            }
        }
        if (pcbRead != nullptr) {
            pcbRead->QuadPart = read;
        }
        if (pcbWritten != nullptr) {
            pcbWritten->QuadPart = written;
        }
        return FAILED(hr) ? hr : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }

protected:
    StreamObject() = default;
    ~StreamObject() = default;

private:
    // Starts at 1 for the creator, so a function that makes a stream can return it without AddRef.
    std::atomic<ULONG> refs_{1};
};
