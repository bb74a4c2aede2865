/*
 * Puts COM streams over POSIX descriptors and answers the host's questions about its input and
 * output paths. The two Create functions wrap a descriptor in a FileHandle that a stream shares
 * with its clones. An ordinary stream passes its own offset to pread and pwrite, while a
 * sequential one writes wherever the descriptor stands and refuses reads and moves. A failed write
 * returns an HRESULT and also leaves its errno in the shared handle, where Commit and
 * StreamWriteError find it later.
 */
#include "rastergate_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/win32.h"
#include "stream_object.h"

namespace {

// The last stream that shares it closes the descriptor, so a clone may outlive the stream it came
// from.
struct FileHandle {
    int fd = -1;
    std::string path;
    // Written at the descriptor's own offset (pipes, devices, standard output): no seeking
    // and no reading.
    bool sequential = false;
    // errno of the first failed write; the filter does not see its stream's write failures.
    int writeError = 0;
    ~FileHandle() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Call it straight after the failed system call, since it reads errno first. The first error
// stays: after ENOSPC and then EIO, writeError is still ENOSPC, though the second call returns
// STG_E_WRITEFAULT. An errno of 0 is stored as EIO, because 0 in writeError means no failure.
HRESULT WriteFailure(FileHandle& file) {
    const int error = errno;
    if (file.writeError == 0) {
        file.writeError = error != 0 ? error : EIO;
    }
    return error == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
}

// Each stream (and each clone) has its own position over the shared file.
class FileStream final : public StreamObject<FileStream> {
public:
    explicit FileStream(std::shared_ptr<FileHandle> file, uint64_t position = 0)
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
        // pread may return less than asked, so this repeats until cb bytes are in or the file
        // ends. With 10 bytes in the file, position 8 and cb 4, it gets 2, then 0, and returns
        // S_OK with *pcbRead 2.
        ULONG done = 0;
        while (done < cb) {
            const ssize_t got = ::pread(file_->fd, static_cast<char*>(pv) + done, cb - done,
                                        static_cast<off_t>(position_));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return STG_E_READFAULT;
            }
            if (got == 0) {
                break;
            }
            done += static_cast<ULONG>(got);
            position_ += static_cast<uint64_t>(got);
            if (pcbRead != nullptr) {
                *pcbRead = done;
            }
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
        // The count and the position advance after each part, so a failure part-way still tells
        // what was written. If 4096 of 10000 bytes go out and the disk is then full, the result is
        // STG_E_MEDIUMFULL with *pcbWritten 4096.
        ULONG done = 0;
        while (done < cb) {
            const char* from = static_cast<const char*>(pv) + done;
            const ssize_t put = file_->sequential ? ::write(file_->fd, from, cb - done)
                                                  : ::pwrite(file_->fd, from, cb - done,
                                                             static_cast<off_t>(position_));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                // A result of 0 sets no errno, and WriteFailure would otherwise judge by a
                // leftover value.
                if (put == 0) {
                    errno = EIO;
                }
                return WriteFailure(*file_);
            }
            done += static_cast<ULONG>(put);
            position_ += static_cast<uint64_t>(put);
            if (pcbWritten != nullptr) {
                *pcbWritten = done;
            }
        }
        return S_OK;
    }

    // A refused seek leaves position_ as it was. Moving beyond the end is accepted: a read there
    // gets no bytes, and a write there makes the file longer.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* newPosition) override {
        int64_t base = 0;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<int64_t>(position_);
                break;
            case STREAM_SEEK_END: {
                if (file_->sequential) {
                    return STG_E_INVALIDFUNCTION;
                }
                struct stat info {};
                if (::fstat(file_->fd, &info) != 0) {
                    return STG_E_INVALIDFUNCTION;
                }
                base = info.st_size;
                break;
            }
            default:
                return STG_E_INVALIDFUNCTION;
        }
        const int64_t offset = move.QuadPart;
        if (file_->sequential && base + offset != static_cast<int64_t>(position_)) {
            // Only asking where the stream stands is possible.
            return STG_E_INVALIDFUNCTION;
        }
        // INT64_MAX - offset tells whether the sum would pass the limit without forming it. At the
        // lower end, a base of 100 with -30 gives 70, while -101 is refused because 100 < 101.
        if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset)) {
            return STG_E_INVALIDFUNCTION;
        }
        position_ = static_cast<uint64_t>(base + offset);
        if (newPosition != nullptr) {
            newPosition->QuadPart = position_;
        }
        return S_OK;
    }

    // Changes the file for the clones as well but moves no position, so a stream may afterwards
    // stand beyond the end.
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override {
        if (file_->sequential) {
            return STG_E_INVALIDFUNCTION;
        }
        if (newSize.QuadPart > static_cast<uint64_t>(INT64_MAX) ||
            ::ftruncate(file_->fd, static_cast<off_t>(newSize.QuadPart)) != 0) {
            return WriteFailure(*file_);
        }
        return S_OK;
    }

    // Fails when any write failed, or the bytes cannot be brought to the disk.
    HRESULT STDMETHODCALLTYPE Commit(DWORD /*commitFlags*/) override {
        // The error is not cleared again, so after one failed write, by this stream or a clone,
        // later Commits fail without trying fsync.
        if (file_->writeError != 0) {
            return STG_E_WRITEFAULT;
        }
        if (::fsync(file_->fd) == 0) {
            return S_OK;
        }
        // Pipes, terminals and most devices have nothing to sync.
        if (file_->sequential && (errno == EINVAL || errno == EROFS || errno == ENOTSUP)) {
            return S_OK;
        }
        return WriteFailure(*file_);
    }

    int WriteError() const { return file_->writeError; }

    HRESULT STDMETHODCALLTYPE Stat(STATSTG* statstg, DWORD statFlag) override {
        if (statstg == nullptr) {
            return STG_E_INVALIDPOINTER;
        }
        struct stat info {};
        if (::fstat(file_->fd, &info) != 0) {
            return STG_E_ACCESSDENIED;
        }
        std::memset(statstg, 0, sizeof *statstg);
        statstg->type = STGTY_STREAM;
        statstg->cbSize.QuadPart = static_cast<uint64_t>(info.st_size);
        statstg->grfMode = STGM_READWRITE;
        if ((statFlag & STATFLAG_NONAME) == 0) {
            const std::u16string wide = WidenUtf8(file_->path);
            // The caller takes over the name and frees it with CoTaskMemFree, hence this
            // allocator. The extra unit holds the terminating 0.
            auto* name = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
            if (name == nullptr) {
                return STG_E_INSUFFICIENTMEMORY;
            }
            std::copy(wide.begin(), wide.end(), name);
            name[wide.size()] = 0;
            statstg->pwcsName = name;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
        if (ppstm == nullptr) {
            return STG_E_INVALIDPOINTER;
        }
        *ppstm = new (std::nothrow) FileStream(file_, position_);
        return *ppstm != nullptr ? S_OK : STG_E_INSUFFICIENTMEMORY;
    }

private:
    friend class StreamObject<FileStream>;
    ~FileStream() = default;

    std::shared_ptr<FileHandle> file_;
    // Offset of the next read or write. On a sequential handle it steers nothing and only counts
    // the bytes written, starting from 0 wherever the descriptor stands.
    uint64_t position_;
};

}  // namespace

IStream* CreateFileStream(const std::string& path) {
    auto file = std::make_shared<FileHandle>();
    file->path = path;
    file->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // With fd still negative, ~FileHandle makes no close call that could replace the errno the
    // caller reads.
    if (file->fd < 0) {
        return nullptr;
    }
    return new (std::nothrow) FileStream(std::move(file));
}

IStream* CreateDescriptorStream(int fd, const std::string& name) {
    auto file = std::make_shared<FileHandle>();
    file->fd = fd;
    file->path = name;
    file->sequential = true;
    return new (std::nothrow) FileStream(std::move(file));
}

// The cast gives null for a null pointer or another class of stream, and both answer 0. Ask before
// the last Release, which frees the handle that holds the error.
int StreamWriteError(IStream* stream) {
    const auto* file = dynamic_cast<const FileStream*>(stream);
    return file != nullptr ? file->WriteError() : 0;
}

// The path is examined twice: by stat, so that a FIFO is refused unopened, and by fstat on the
// open descriptor, because the name may by then lead to something else.
std::string InputProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return std::strerror(EISDIR);
    }
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
        return "not a regular file";
    }
    // Without O_NONBLOCK a FIFO put in its place since would wait here for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    std::string problem;
    if (::fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
        problem = "not a regular file";
    }
    ::close(fd);
    return problem;
}

bool IsSameFile(const std::string& in, const std::string& out) {
    struct stat input {};
    struct stat output {};
    if (::stat(in.c_str(), &input) != 0) {
        return false;
    }
    // A missing output makes the call fail, and the answer is then false. Using fstat on the
    // descriptor also recognises standard output that a shell redirected to the input file.
    const int found = out == "-" ? ::fstat(STDOUT_FILENO, &output) : ::stat(out.c_str(), &output);
    return found == 0 && input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

bool InputIsTerminal() {
    return ::isatty(STDIN_FILENO) != 0;
}
