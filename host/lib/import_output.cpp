#include "import_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "rastergate_file_stream.h"

namespace {

constexpr int kImportSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary the signal handler removes. The handler may only touch these.
char g_Temporary[4096];
volatile sig_atomic_t g_HaveTemporary = 0;

void RegisterTemporary(const std::string& path) {
    if (path.size() >= sizeof g_Temporary) {
        return;
    }
    std::memcpy(g_Temporary, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_HaveTemporary = 1;
}

void ForgetTemporary() {
    g_HaveTemporary = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void WriteText(const char* text) {
    const size_t length = std::strlen(text);
    size_t done = 0;
    while (done < length) {
        const ssize_t put = ::write(STDERR_FILENO, text + done, length - done);
        if (put <= 0) {
            return;
        }
        done += static_cast<size_t>(put);
    }
}

extern "C" void OnImportSignal(int signal) {
    const int saved = errno;
    if (g_HaveTemporary) {
        ::unlink(g_Temporary);
        g_HaveTemporary = 0;
    }
    const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    WriteText("rastergate: import ended by ");
    WriteText(name);
    WriteText("\n");
    errno = saved;
    // The handler was reset on entry: once this returns, the signal ends the program as it
    // would have without the handler, and the parent sees which one it was.
    ::raise(signal);
}

// Blocks the import signals for as long as it lives.
class BlockedSignals {
public:
    BlockedSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : kImportSignals) {
            sigaddset(&set, signal);
        }
        ::sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~BlockedSignals() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

private:
    sigset_t previous_{};
};

struct sigaction g_Previous[std::size(kImportSignals)];
struct sigaction g_PreviousFileSize;

bool UnderDescriptorFolders(const std::string& path) {
    return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows `path` through its symbolic links to the file they name (which need not exist).
// `direct` is set when a link leads into /dev or /proc: a device or an open descriptor.
bool ResolveLinks(const std::string& path, std::string& target, bool& direct, int& error) {
    target = path;
    direct = UnderDescriptorFolders(target);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        std::string link(4096, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size()) {
            error = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<size_t>(length));
        target = link[0] == '/' ? link : FolderOf(target) + "/" + link;
        direct = direct || UnderDescriptorFolders(target);
    }
    error = ELOOP;
    return false;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

void ImportOutput::Discard() {
    if (stream_ != nullptr) {
        stream_->Release();
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        ForgetTemporary();
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool ImportOutput::Open(const std::string& out) {
    shown_ = out == "-" ? "standard output" : out;
    const std::string cannot = "cannot write " + shown_;
    if (out == "-" || out == "/dev/stdout") {
        // The descriptor itself, so that its offset and append mode hold.
        const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            return Fail(cannot, errno);
        }
        stream_ = CreateDescriptorStream(fd, shown_);
        return stream_ != nullptr || Fail(cannot, ENOMEM);
    }
    std::string target;
    bool direct = false;
    int error = 0;
    if (!ResolveLinks(out, target, direct, error)) {
        return Fail(cannot, error);
    }
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return Fail(cannot, EISDIR);
        }
        direct = direct || !S_ISREG(info.st_mode);
    } else if (errno != ENOENT || direct) {
        return Fail(cannot, errno);
    }
    if (direct) {
        // Never replaced: a device node or a pipe stays what it is.
        const int fd = ::open(out.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            return Fail(cannot, errno);
        }
        stream_ = CreateDescriptorStream(fd, out);
        return stream_ != nullptr || Fail(cannot, ENOMEM);
    }

    // A temporary beside the target, so that the rename stays on one file system.
    std::string temporary = target + ".XXXXXX";
    int fd = -1;
    {
        const BlockedSignals blocked;
        fd = ::mkstemp(temporary.data());
        if (fd >= 0) {
            temporary_ = temporary;
            RegisterTemporary(temporary_);
        }
    }
    if (fd < 0) {
        error = errno;
        return Fail("cannot create " + temporary, error);
    }
    // mkstemp makes the file private; the document gets the usual mode of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    target_ = target;
    stream_ = CreateFileStream(temporary_);
    if (stream_ == nullptr) {
        error = errno;
        return Fail("cannot open " + temporary_, error);
    }
    return true;
}

std::string ImportOutput::WriteFailure() const {
    const int error = stream_ != nullptr ? StreamWriteError(stream_) : 0;
    return error != 0 ? "cannot write " + shown_ + ": " + std::strerror(error) : std::string();
}

bool ImportOutput::Commit() {
    if (stream_ == nullptr) {
        return Fail("cannot write " + shown_, EBADF);
    }
    // The filter does not see its stream's write failures: the stream kept the first one.
    if (FAILED(stream_->Commit(0))) {
        return Fail("cannot write " + shown_, StreamWriteError(stream_));
    }
    stream_->Release();
    stream_ = nullptr;
    if (target_.empty()) {
        return true;
    }
    // The document's bytes are on the disk (Commit synced them) before its name points at
    // them; syncing the folder afterwards makes the new name itself last.
    {
        const BlockedSignals blocked;
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            const int error = errno;
            return Fail("cannot write " + shown_, error);
        }
        ForgetTemporary();
        temporary_.clear();
    }
    SyncFolder(FolderOf(target_));
    return true;
}

ImportSignalGuard::ImportSignalGuard() {
    struct sigaction action {};
    action.sa_handler = OnImportSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kImportSignals); ++i) {
        ::sigaction(kImportSignals[i], &action, &g_Previous[i]);
    }
    // A file-size limit then fails the write (EFBIG), which the stream reports like a full
    // disk, instead of ending the program with its temporary left behind.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &g_PreviousFileSize);
}

ImportSignalGuard::~ImportSignalGuard() {
    for (size_t i = 0; i < std::size(kImportSignals); ++i) {
        ::sigaction(kImportSignals[i], &g_Previous[i], nullptr);
    }
    ::sigaction(SIGXFSZ, &g_PreviousFileSize, nullptr);
}
