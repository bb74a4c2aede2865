// The IUnknown part of the host's streams: they answer for IUnknown, ISequentialStream and
// IStream, and count their references; the last Release deletes the stream as its own class.
#pragma once

#include <atomic>

#include "platform/win32.h"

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
        const ULONG left = --refs_;
        if (left == 0) {
            delete static_cast<Stream*>(this);
        }
        return left;
    }

protected:
    StreamObject() = default;
    ~StreamObject() = default;

private:
    std::atomic<ULONG> refs_{1};
};
