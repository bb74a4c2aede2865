// A standard iostream over a COM IStream. Output is gathered in a 512-byte put buffer and
// written with one IStream::Write per flush; input is read 512 bytes at a time. Open modes and
// shares are the family's own bits (files/open_mode.h); the share values are 1 exclusive,
// 2 deny write, 4 deny read, 6 (and anything else) deny none.
#pragma once

#include <cstdint>
#include <iostream>
#include <streambuf>
#include <vector>

#include "platform/win32.h"

// Adapter-only open-mode bits, beside those of files/open_mode.h.
constexpr uint32_t kModePriority = 0x100;
constexpr uint32_t kModeDeleteOnRelease = 0x200;
constexpr uint32_t kModeConvert = 0x400;
constexpr uint32_t kModeNoScratch = 0x800;

constexpr uint32_t kShareExclusive = 1;
constexpr uint32_t kShareDenyWrite = 2;
constexpr uint32_t kShareDenyRead = 4;
constexpr uint32_t kShareDenyNone = 6;

// Storage flags that platform/com/com.h does not carry.
constexpr DWORD kStgmSimple = 0x08000000;
constexpr DWORD kStgmPriority = 0x00040000;
constexpr DWORD kStgmNoScratch = 0x00100000;

class costreambuf : public std::streambuf {
public:
    static constexpr uint32_t kBufferSize = 512;

    // Takes over the caller's reference to `stream` (may be null: closed).
    explicit costreambuf(IStream* stream = nullptr, uint32_t bufferSize = kBufferSize);
    costreambuf(const costreambuf&) = delete;
    costreambuf& operator=(const costreambuf&) = delete;
    ~costreambuf() override;

    virtual bool is_open() const;
    // The attached stream; no reference is added.
    virtual IStream* stream() const;
    // Mode and share of the attached stream (either output may be null).
    virtual HRESULT get_mode(uint32_t* mode, uint32_t* share);
    virtual costreambuf* assign(costreambuf& other);
    // Buffers are fixed: the request is ignored.
    virtual costreambuf* set_buffer(char* buffer, int32_t size);
    virtual HRESULT set_size(uint32_t size);
    // Takes over the caller's reference; refused when already open.
    virtual HRESULT attach(IStream* stream);
    // Writes pending output, releases the stream and any storage. Afterwards the put area is
    // empty, so later output fails instead of collecting in the buffer.
    virtual HRESULT close();
    virtual HRESULT create_compound(const char* path, uint32_t mode, uint32_t share);
    virtual HRESULT open_in_storage(IStorage* storage, const char* name, uint32_t mode,
                                    uint32_t share);
    virtual HRESULT put_char(int c);
    // `next` receives the next byte as 0..255, or -1 at the end of the stream (S_FALSE).
    virtual HRESULT fill_buffer(int* next);
    virtual HRESULT flush_buffers();
    // `which` holds kModeIn and/or kModeOut; `direction` 0 start, 1 current, 2 end.
    virtual HRESULT seek_stream(int64_t offset, int64_t extra, int32_t direction, int64_t* result,
                                uint32_t which);
    virtual HRESULT copy_state(costreambuf& other);
    // May change `mode` and `share` as the mapping requires.
    virtual bool mode_to_stgm(uint32_t& mode, uint32_t& share, DWORD* flags);
    virtual bool stgm_to_mode(DWORD flags, uint32_t* mode, uint32_t* share);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int_type underflow() override;
    int sync() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    // Flushes until the put area is empty; fails when a flush stores nothing.
    HRESULT FlushAll();
    void ResetPutArea();
    void ResetGetArea();

    IStream* stream_ = nullptr;
    IStorage* storage_ = nullptr;
    int16_t append_ = 0;
    std::vector<char> getBuffer_;
    std::vector<char> putBuffer_;
};

class costream : public std::iostream {
public:
    // Takes over the caller's reference to `stream` (may be null).
    explicit costream(IStream* stream);
    costream(const costream&) = delete;
    costream& operator=(const costream&) = delete;
    ~costream() override;

    virtual bool is_open() const;
    virtual IStream* stream() const;
    virtual costreambuf* rdbuf() const;
    virtual bool get_mode(uint32_t* mode, uint32_t* share);
    virtual costreambuf* setbuf(char* buffer, int32_t size);
    virtual HRESULT set_size(uint32_t size);
    virtual HRESULT attach(IStream* stream);
    virtual HRESULT close();
    virtual HRESULT create_compound(const char* path, uint32_t mode, uint32_t share);
    virtual HRESULT open_in_storage(IStorage* storage, const char* name, uint32_t mode,
                                    uint32_t share);
    virtual void set_failure(HRESULT code);

private:
    costreambuf* buffer_;
};
