#include "platform/wide_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/text_coding.h"

bool WidePathToNative(LPCWSTR path, std::string& native) {
    native.clear();
    if (path == nullptr) {
        return false;
    }
    std::optional<std::string> converted = Narrow(path, CP_UTF8, WC_ERR_INVALID_CHARS);
    if (!converted) {
        return false;
    }
    native = std::move(*converted);
    return true;
}

FILE* WideFOpen(LPCWSTR path, const char* mode) {
    std::string native;
    if (!WidePathToNative(path, native) || native.empty() || mode == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    return std::fopen(native.c_str(), mode);
}

bool WideRemove(LPCWSTR path) {
    std::string native;
    return WidePathToNative(path, native) && !native.empty() && std::remove(native.c_str()) == 0;
}

int SeekFile64(FILE* file, int64_t offset, int whence) {
    return fseeko(file, static_cast<off_t>(offset), whence);
}

int64_t TellFile64(FILE* file) {
    return static_cast<int64_t>(ftello(file));
}

bool ReadFileHead(LPCWSTR path, unsigned char* head, size_t size) {
    std::string native;
    if (!WidePathToNative(path, native) || native.empty()) {
        return false;
    }
    // O_NONBLOCK keeps open from waiting for a writer on a FIFO. The type is then checked on the
    // descriptor, so it describes the very file that was opened.
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode);
    size_t got = 0;
    // A read may return fewer bytes than asked, so the loop continues until head is full. An
    // interrupted read is retried; end of file or another error answers false, and head may by
    // then be partly written.
    while (ok && got < size) {
        const ssize_t count = ::read(fd, head + got, size - got);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        ok = count > 0;
        got += ok ? static_cast<size_t>(count) : 0;
    }
    ::close(fd);
    return ok;
}
