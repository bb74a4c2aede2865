// Windows: the document is written under a temporary name beside the target and moved over it
// once complete; "-" is the standard output, and a device or a pipe is written directly. A
// console's Ctrl+C, Ctrl+Break or closing removes the temporary before the process ends.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "import_output.h"
#include "rastergate_file_stream.h"

namespace {

// The temporary the console handler removes; it runs on a thread of its own.
CRITICAL_SECTION g_TemporaryLock;
std::u16string* g_Temporary = nullptr;

struct TemporaryLockInit {
    TemporaryLockInit() { InitializeCriticalSection(&g_TemporaryLock); }
} g_TemporaryLockInit;

void SetTemporary(const std::u16string* path) {
    EnterCriticalSection(&g_TemporaryLock);
    delete g_Temporary;
    g_Temporary = path != nullptr ? new (std::nothrow) std::u16string(*path) : nullptr;
    LeaveCriticalSection(&g_TemporaryLock);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const char* name = event == CTRL_C_EVENT       ? "Ctrl+C"
                       : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                       : event == CTRL_CLOSE_EVENT ? "closing its console"
                                                   : "the end of the session";
    EnterCriticalSection(&g_TemporaryLock);
    if (g_Temporary != nullptr) {
        // The stream shares deletion: the name goes now, the file once its handle closes.
        DeleteFileW(g_Temporary->c_str());
    }
    LeaveCriticalSection(&g_TemporaryLock);
    std::fprintf(stderr, "rastergate: import ended by %s\n", name);
    std::fflush(stderr);
    // The system's own handling follows and ends the process.
    return FALSE;
}

}  // namespace

void ImportOutput::Discard() {
    if (stream_ != nullptr) {
        stream_->Release();
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        SetTemporary(nullptr);
        DeleteFileW(WidenUtf8(temporary_).c_str());
        temporary_.clear();
    }
}

bool ImportOutput::Open(const std::string& out) {
    shown_ = out == "-" ? "standard output" : out;
    if (out == "-") {
        stream_ = CreateStandardOutputStream();
        return stream_ != nullptr || Fail("cannot write " + shown_, errno);
    }
    const DWORD attributes = GetFileAttributesW(WidenUtf8(out).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Fail("cannot write " + shown_, EISDIR);
    }
    // A device or a pipe (NUL, CON, a named pipe) is written directly: it stays what it is,
    // and a name beside it would name the device again.
    const HANDLE existing =
        CreateFileW(WidenUtf8(out).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        if (GetFileType(existing) != FILE_TYPE_DISK) {
            stream_ = CreateHandleStream(existing);
            return stream_ != nullptr || Fail("cannot write " + shown_, errno);
        }
        CloseHandle(existing);
    }
    for (unsigned attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%lu-%u.tmp",
                      static_cast<unsigned long>(GetCurrentProcessId()), attempt);
        const std::u16string name = WidenUtf8(out + suffix);
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            temporary_ = out + suffix;
            SetTemporary(&name);
        } else if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (temporary_.empty()) {
        return Fail("cannot create a file beside " + out, EACCES);
    }
    target_ = out;
    stream_ = CreateDeletableFileStream(temporary_);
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
    if (target_.empty()) {
        return true;
    }
    if (!MoveFileExW(WidenUtf8(temporary_).c_str(), WidenUtf8(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Fail("cannot write " + shown_, EACCES);
    }
    SetTemporary(nullptr);
    temporary_.clear();
    return true;
}

ImportSignalGuard::ImportSignalGuard() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

ImportSignalGuard::~ImportSignalGuard() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}
