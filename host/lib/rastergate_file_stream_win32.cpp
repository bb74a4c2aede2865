// Windows: the shell's own file stream, as the host application hands it to the filter; the
// program's streams over file handles; its other file calls.
#include <shlwapi.h>
#include <sys/stat.h>

#include <io.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "host/qnd_reader/qnd_reader.h"
#include "rastergate_file_stream.h"
#include "stream_object.h"

namespace {

// A stream and its clones share one of these, and the last to go closes the handle. With owned
// false the handle is left open, as standard output needs, since it belongs to the process.
struct HandleFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool owned = true;
    // Written at the handle's own position (standard output, a pipe): no seeking, no reading.
    bool sequential = false;
    ~HandleFile() {
        if (owned && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

// Splits a 64-bit offset into the two halves that ReadFile and WriteFile take: 0x100000005 becomes
// Offset 5 and OffsetHigh 1. The other members stay zero, so no event is attached.
OVERLAPPED At(uint64_t position) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(position >> 32);
    return where;
}

// Each stream (and each clone) has its own position over the shared handle; reads and writes
// name their offset, so clones do not move each other.
class HandleStream final : public StreamObject<HandleStream> {
public:
    explicit HandleStream(std::shared_ptr<HandleFile> file, uint64_t position = 0)
        : file_(std::move(file)), position_(position) {}

    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead != nullptr) {
            *pcbRead = 0;
        }
        if (pv == nullptr && cb != 0) {
            return STG_E_INVALIDPOINTER;
        }
        if (file_->sequential) {
            return STG_E_ACCESSDENIED;
        }
        // Given an OVERLAPPED, ReadFile reports a start at or past the end of the file as
        // ERROR_HANDLE_EOF, not as success with 0 bytes. That is taken as an ordinary end: S_OK
        // with *pcbRead 0.
        OVERLAPPED where = At(position_);
        DWORD got = 0;
        if (!ReadFile(file_->handle, pv, cb, &got, &where) && GetLastError() != ERROR_HANDLE_EOF) {
            return STG_E_READFAULT;
        }
        position_ += got;
        if (pcbRead != nullptr) {
            *pcbRead = got;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten != nullptr) {
            *pcbWritten = 0;
        }
        if (pv == nullptr && cb != 0) {
            return STG_E_INVALIDPOINTER;
        }
        ULONG done = 0;
        // A call may take only part of the data, so the offset is built anew each round from the
        // advanced position_. If 4096 of 10000 bytes are taken, the next round offers 5904 bytes
        // at an offset 4096 further on.
        while (done < cb) {
            const char* from = static_cast<const char*>(pv) + done;
            OVERLAPPED where = At(position_);
            DWORD put = 0;
            // A null OVERLAPPED makes WriteFile use and advance the handle's own position;
            // position_ then only counts the bytes.
            const BOOL ok = WriteFile(file_->handle, from, cb - done, &put,
                                      file_->sequential ? nullptr : &where);
            if (!ok || put == 0) {
                return GetLastError() == ERROR_DISK_FULL ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
            }
            done += put;
            position_ += put;
            if (pcbWritten != nullptr) {
                *pcbWritten = done;
            }
        }
        return S_OK;
    }

    // Only position_ changes, and only after the checks, so a refused seek moves nothing and the
    // handle's own pointer is not touched.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* newPosition) override {
        int64_t base = 0;
        if (origin == STREAM_SEEK_CUR) {
            base = static_cast<int64_t>(position_);
        } else if (origin == STREAM_SEEK_END) {
            LARGE_INTEGER size{};
            if (file_->sequential || !GetFileSizeEx(file_->handle, &size)) {
                return STG_E_INVALIDFUNCTION;
            }
            base = size.QuadPart;
        } else if (origin != STREAM_SEEK_SET) {
            return STG_E_INVALIDFUNCTION;
        }
        const int64_t offset = move.QuadPart;
        // A sequential stream accepts a seek only when it ends where the stream already stands.
        // After 500 bytes, STREAM_SEEK_CUR with 0 and STREAM_SEEK_SET with 500 both report 500,
        // and other targets fail.
        if (file_->sequential && base + offset != static_cast<int64_t>(position_)) {
            return STG_E_INVALIDFUNCTION;
        }
        if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset)) {
            return STG_E_INVALIDFUNCTION;
        }
        position_ = static_cast<uint64_t>(base + offset);
        if (newPosition != nullptr) {
            newPosition->QuadPart = position_;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override {
        if (file_->sequential || newSize.QuadPart > static_cast<uint64_t>(INT64_MAX)) {
            return STG_E_INVALIDFUNCTION;
        }
        // SetEndOfFile cuts or extends the file at the handle's own pointer, so that has to be
        // moved first. This disturbs no stream on the handle: sequential ones were refused above,
        // and the others name their offset in each call.
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(newSize.QuadPart);
        if (!SetFilePointerEx(file_->handle, end, nullptr, FILE_BEGIN) ||
            !SetEndOfFile(file_->handle)) {
            return STG_E_WRITEFAULT;
        }
        return S_OK;
    }

    // The flush is tried on a sequential handle too, but a failure counts only when the handle is
    // not sequential.
    HRESULT STDMETHODCALLTYPE Commit(DWORD /*commitFlags*/) override {
        // A pipe or a console has nothing to bring to the disk.
        return FlushFileBuffers(file_->handle) || file_->sequential ? S_OK : STG_E_WRITEFAULT;
    }

    // Gives no name whatever the flag, so pwcsName stays null and there is nothing for the caller
    // to free. Where no file size can be had, cbSize is the stream's position: 300 bytes written
    // to a new pipe stream give 300.
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* statstg, DWORD /*statFlag*/) override {
        if (statstg == nullptr) {
            return STG_E_INVALIDPOINTER;
        }
        std::memset(statstg, 0, sizeof *statstg);
        statstg->type = STGTY_STREAM;
        LARGE_INTEGER size{};
        if (!file_->sequential && GetFileSizeEx(file_->handle, &size)) {
            statstg->cbSize.QuadPart = static_cast<uint64_t>(size.QuadPart);
        } else {
            statstg->cbSize.QuadPart = position_;
        }
        statstg->grfMode = file_->sequential ? STGM_WRITE : STGM_READWRITE;
        return S_OK;
    }

    // The clone starts at this stream's position with its own reference count of 1, which passes
    // to the caller.
    HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
        if (ppstm == nullptr) {
            return STG_E_INVALIDPOINTER;
        }
        *ppstm = new (std::nothrow) HandleStream(file_, position_);
        return *ppstm != nullptr ? S_OK : STG_E_INSUFFICIENTMEMORY;
    }

private:
    // Release in the base deletes the stream through this private destructor, so the base has to
    // be a friend. Other code can end a stream only by releasing it.
    friend class StreamObject<HandleStream>;
    ~HandleStream() = default;

    std::shared_ptr<HandleFile> file_;
    uint64_t position_;
};

IStream* MakeStream(HANDLE handle, bool owned, bool sequential) {
    auto file = std::make_shared<HandleFile>();
    file->handle = handle;
    file->owned = owned;
    file->sequential = sequential;
    return new (std::nothrow) HandleStream(std::move(file));
}

// The C run-time's wide calls take wchar_t, which is a UTF-16 unit on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

}  // namespace

IStream* CreateFileStream(const std::string& path) {
    IStream* stream = nullptr;
    // While the stream is open, others can read the file but not write to it. Callers look at
    // errno, not at an HRESULT, so access denied becomes EACCES and other failures become ENOENT.
    const HRESULT hr = SHCreateStreamOnFileEx(WidenUtf8(path).c_str(),
                                              STGM_READWRITE | STGM_CREATE | STGM_SHARE_DENY_WRITE,
                                              FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &stream);
    if (FAILED(hr)) {
        errno = hr == E_ACCESSDENIED ? EACCES : ENOENT;
        return nullptr;
    }
    return stream;
}

IStream* CreateDeletableFileStream(const std::string& path) {
    // FILE_SHARE_DELETE is what lets the file be deleted while this handle is open. Others may
    // also read it, but not open it for writing. CREATE_ALWAYS empties a file that already exists.
    const HANDLE handle = CreateFileW(WidenUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return nullptr;
    }
    IStream* stream = MakeStream(handle, true, false);
    if (stream == nullptr) {
        CloseHandle(handle);
        errno = ENOMEM;
    }
    return stream;
}

IStream* CreateStandardOutputStream() {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    // GetStdHandle gives null when the process has no standard output, and INVALID_HANDLE_VALUE
    // when the call fails.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return nullptr;
    }
    // Text still in the C library's buffer has to go out first, or it would land behind bytes that
    // the stream writes directly to the handle.
    std::fflush(stdout);
    // Written at the handle's own position also when it is a file: it may have been opened
    // for appending, or be part-way through.
    IStream* stream = MakeStream(handle, false, true);
    if (stream == nullptr) {
        errno = ENOMEM;
    }
    return stream;
}

IStream* CreateHandleStream(HANDLE handle) {
    IStream* stream = MakeStream(handle, true, true);
    if (stream == nullptr) {
        CloseHandle(handle);
        errno = ENOMEM;
    }
    return stream;
}

// The stream answers a failed write with its HRESULT and keeps nothing to ask for.
int StreamWriteError(IStream*) {
    return 0;
}

std::string InputProblem(const std::string& path) {
    const std::u16string wide = WidenUtf8(path);
    const auto* crtPath = reinterpret_cast<const wchar_t*>(wide.c_str());
    struct _stat64 info {};
    if (_wstat64(crtPath, &info) != 0) {
        return std::strerror(errno);
    }
    // Directories are sorted out here because CreateFileW, with the flags used below, would refuse
    // one as access denied and so give a misleading reason.
    if ((info.st_mode & _S_IFDIR) != 0) {
        return std::strerror(EISDIR);
    }
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // strerror knows errno values, not Windows codes, so the common ones are mapped. A file
        // held by another program gets its own text, since errno has no close match for it.
        switch (GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                return std::strerror(ENOENT);
            case ERROR_ACCESS_DENIED:
                return std::strerror(EACCES);
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:
                return "it is in use by another program";
            default:
                return std::strerror(EIO);
        }
    }
    // A name such as NUL opens without error but is a character device, not a disk file.
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;
    CloseHandle(file);
    return disk ? std::string() : std::string("not a regular file");
}

namespace {

// False for a handle that did not open, and for a pipe or console, which has no volume and file
// index to compare.
bool FileIdentity(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
    return file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(file, &info);
}

}  // namespace

bool IsSameFile(const std::string& in, const std::string& out) {
    // An access of 0 asks only for attributes, so the open can succeed even where another program
    // shares neither reading nor writing. Both handles stay open until the comparison is done,
    // because a file index is only dependable while the file is open.
    const HANDLE input = CreateFileW(WidenUtf8(in).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE output = out == "-"
                              ? GetStdHandle(STD_OUTPUT_HANDLE)
                              : CreateFileW(WidenUtf8(out).c_str(), 0,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    const bool same = FileIdentity(input, a) && FileIdentity(output, b) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    if (input != INVALID_HANDLE_VALUE) {
        CloseHandle(input);
    }
    // Standard output is the process's own handle and must stay open for later writing.
    if (out != "-" && output != INVALID_HANDLE_VALUE) {
        CloseHandle(output);
    }
    return same;
}

bool InputIsTerminal() {
    return _isatty(_fileno(stdin)) != 0;
}
