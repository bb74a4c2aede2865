// An IStream over memory for tests: full Read/Write/Seek/SetSize/Stat/Clone semantics, a
// visible reference count, a log of every call, a per-call accept limit for partial writes
// and reads, and failure injection.
//
// Ownership: the test owns the object (stack or unique_ptr). Release only counts down and
// never deletes, so the count can be checked after the code under test let go of it. Clones
// are owned by the stream they were cloned from (or its origin) and live as long as it does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"

class MemoryStream : public IStream {
public:
    enum class Method {
        QueryInterface,
        AddRef,
        Release,
        Read,
        Write,
        Seek,
        SetSize,
        CopyTo,
        Commit,
        Revert,
        LockRegion,
        UnlockRegion,
        Stat,
        Clone,
    };

    // One logged call. `requested` is the byte count asked for (Read, Write), the move (Seek,
    // as a signed value) or the new size (SetSize); `done` the bytes read or written, or the
    // new position of a Seek; `origin` the seek origin or the stat flag.
    struct Call {
        Method method;
        int stream;  // 0 for the original, 1, 2, ... for clones in creation order
        int64_t requested;
        uint64_t done;
        uint32_t origin;
        HRESULT result;
        uint64_t positionBefore;
    };

    MemoryStream();
    explicit MemoryStream(std::vector<uint8_t> data);
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    virtual ~MemoryStream();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // ISequentialStream
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    // IStream
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* newPosition) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                     ULARGE_INTEGER* pcbWritten) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD commitFlags) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb,
                                         DWORD lockType) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb,
                                           DWORD lockType) override;
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* statstg, DWORD statFlag) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

    // --- Test controls (shared by a stream and all its clones unless noted) ---

    // Reference count of this object (starts at 1); below 0 means over-released.
    int32_t RefCount() const { return refCount_; }
    // The stream's bytes, its logical size included (a size set beyond the written data
    // reads as zeros and is materialised here, so keep such sizes small when calling this).
    std::vector<uint8_t> Bytes() const;
    std::string Text() const;  // the same bytes as a std::string
    uint64_t Size() const;
    void SetBytes(std::vector<uint8_t> data);  // replaces the content, position unchanged
    // This object's own position.
    uint64_t Position() const { return position_; }

    // Write accepts at most `limit` bytes per call and reports what it took with S_OK
    // (0 = no limit). `ReadLimit` does the same for Read.
    void SetWriteLimit(uint32_t limit);
    void SetReadLimit(uint32_t limit);

    // The `nth` next call (1 = the very next) of `method` answers `hr` and does nothing else;
    // with `persistent` every call from that one on fails. Read and Write report 0 bytes.
    void FailCall(Method method, HRESULT hr, int nth = 1, bool persistent = false);
    void ClearFailures();

    // grfMode reported by Stat and the name it reports (without STATFLAG_NONAME).
    void SetMode(DWORD grfMode);
    void SetName(std::u16string name);

    const std::vector<Call>& Calls() const;
    std::vector<Call> CallsOf(Method method) const;
    int CountOf(Method method) const;
    void ClearLog();

    // The clone made by the given Clone call of this stream family (1 = first); null when
    // there is none.
    MemoryStream* CloneAt(int index) const;

private:
    struct Shared;
    struct Rule;
    MemoryStream(std::shared_ptr<Shared> shared, int id);
    bool Injected(Method method, HRESULT* hr);
    void Log(Method method, int64_t requested, uint64_t done, uint32_t origin, HRESULT result,
             uint64_t positionBefore);

    std::shared_ptr<Shared> shared_;
    int id_;
    int32_t refCount_ = 1;
    uint64_t position_ = 0;
};

const char* MethodName(MemoryStream::Method method);
