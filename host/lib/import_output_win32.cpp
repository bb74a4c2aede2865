// Windows: the document is written under a temporary name beside the target and moved over it
// once complete. Standard output is not offered here.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "import_output.h"
#include "rastergate_file_stream.h"

void ImportOutput::Discard() {
    if (stream_ != nullptr) {
        stream_->Release();
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        DeleteFileW(WidenUtf8(temporary_).c_str());
        temporary_.clear();
    }
}

bool ImportOutput::Open(const std::string& out) {
    shown_ = out == "-" ? "standard output" : out;
    if (out == "-") {
        return Fail("cannot write " + shown_, ENOTSUP);
    }
    const DWORD attributes = GetFileAttributesW(WidenUtf8(out).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Fail("cannot write " + shown_, EISDIR);
    }
    for (unsigned attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%lu-%u.tmp",
                      static_cast<unsigned long>(GetCurrentProcessId()), attempt);
        const HANDLE file = CreateFileW(WidenUtf8(out + suffix).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            temporary_ = out + suffix;
        } else if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (temporary_.empty()) {
        return Fail("cannot create a file beside " + out, EACCES);
    }
    target_ = out;
    stream_ = CreateFileStream(temporary_);
    if (stream_ == nullptr) {
        return Fail("cannot open " + temporary_, errno);
    }
    return true;
}

std::string ImportOutput::WriteFailure() const {
    return {};
}

bool ImportOutput::Commit() {
    if (stream_ == nullptr) {
        return Fail("cannot write " + shown_, EBADF);
    }
    if (FAILED(stream_->Commit(0))) {
        return Fail("cannot write " + shown_, EIO);
    }
    stream_->Release();
    stream_ = nullptr;
    if (!MoveFileExW(WidenUtf8(temporary_).c_str(), WidenUtf8(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Fail("cannot write " + shown_, EACCES);
    }
    temporary_.clear();
    return true;
}

// A console's Ctrl+C ends the process; the temporary stays behind under its own name.
ImportSignalGuard::ImportSignalGuard() {}
ImportSignalGuard::~ImportSignalGuard() {}
