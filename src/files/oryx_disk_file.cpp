#include "files/oryx_disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/error_state.h"

OryxDiskFile::OryxDiskFile(int32_t bufferSize, BOOL reportErrors, BOOL throwExceptions)
    : OryxStreamFile(new std::fstream, bufferSize, reportErrors, throwExceptions) {}

OryxDiskFile::~OryxDiskFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::fstream* OryxDiskFile::FileStream() const {
    return static_cast<std::fstream*>(stream_);
}

std::string OryxDiskFile::PathText() const {
    const String_256 text = path_.GetPath(false);
    return text.Text() != nullptr ? std::string(text.Text()) : std::string();
}

bool OryxDiskFile::IsStreamBased(int32_t /*unused*/) {
    return true;
}

bool OryxDiskFile::IsOpen() {
    return hasStream_ && stream_ != nullptr && FileStream()->is_open();
}

uint32_t OryxDiskFile::GetSize() {
    // Output still buffered by the file stream belongs to the size.
    if (IsOpen()) {
        stream_->flush();
    }
    std::FILE* file = std::fopen(PathText().c_str(), "rb");
    if (file == nullptr) {
        return 0;
    }
    uint32_t size = 0;
    if (fseeko(file, 0, SEEK_END) == 0) {
        const off_t end = ftello(file);
        size = end > 0 ? static_cast<uint32_t>(end) : 0;
    }
    std::fclose(file);
    return size;
}

void OryxDiskFile::Close() {
    if (stream_ != nullptr) {
        FileStream()->close();
    }
}

bool OryxDiskFile::GetDisplayName(StringBase& out) {
    const int32_t limit = out.Capacity() / 2 - 1;
    String_256 shown = path_.GetPath(false);
    if (shown.Length() > limit) {
        shown = path_.GetFileName(true);
    }
    const int32_t length = shown.Length();
    if (length > limit && limit >= 3) {
        shown.Remove(0, length - limit);
        shown.Text()[0] = '.';
        shown.Text()[1] = '.';
        shown.Text()[2] = '.';
    }
    out.Assign(shown);
    return true;
}

PathName OryxDiskFile::GetPathName() {
    return path_;
}

int32_t OryxDiskFile::GetDescriptor() {
    const int fd = ::open(PathText().c_str(), O_RDWR, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return -1;
    }
    // Only one descriptor is held at a time, so an earlier one is not left open.
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    descriptor_ = fd;
    return descriptor_;
}

bool OryxDiskFile::Open(PathName path, uint32_t mode, uint32_t /*share*/) {
    if (stream_ == nullptr) {
        return false;
    }
    ClearState();
    if ((mode & kModeIn) && !(mode & kModeOut)) {
        mode |= kModeNoCreate;
    }
    path_ = path;
    openMode_ = mode;
    const std::string text = PathText();
    struct stat info {};
    const bool exists = !text.empty() && ::stat(text.c_str(), &info) == 0;
    // The standard file stream knows neither no-create nor no-replace.
    const bool refused = ((mode & kModeNoCreate) && !exists) || ((mode & kModeNoReplace) && exists);
    if (!refused) {
        std::ios_base::openmode stdMode = ToStdOpenMode((mode & 0xFF) | kModeBinary);
        // Without no-create a missing file is made; the standard stream does that for in and
        // out together only when told to truncate, which changes nothing for a new file.
        if (!exists && (mode & kModeOut) && !(mode & kModeAppend)) {
            stdMode |= std::ios_base::trunc;
        }
        // Output empties an existing file only when none of in, at-end, append and
        // no-replace is given; the standard stream would empty it for out with at-end, so
        // that is opened for update and positioned at the end instead.
        if (exists && (mode & kModeOut) && (mode & kModeAtEnd) &&
            !(mode & (kModeIn | kModeAppend | kModeTruncate))) {
            stdMode |= std::ios_base::in;
        }
        FileStream()->open(text, stdMode);
    }
    if (refused || stream_->fail() || !FileStream()->is_open()) {
        GotError(kErrorFileOpen);
        return false;
    }
    return true;
}
