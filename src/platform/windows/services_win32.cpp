#include "platform/services.h"

#include <io.h>

#include <cwchar>

// The linker supplies this symbol at the start of the module being linked, so only its address
// matters. Inside a DLL it gives that DLL, whereas GetModuleHandleW(nullptr) gives the program
// that loaded it.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The C run-time's wide calls and its invalid-parameter handler are declared with wchar_t,
// which is a UTF-16 unit on Windows, as WCHAR (char16_t here) is.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

const wchar_t* CrtPath(LPCWSTR path) {
    return reinterpret_cast<const wchar_t*>(path);
}

// Freed by its destructor, which runs when the module is unloaded (or the program ends).
class LocaleHolder {
public:
    LocaleHolder() : handle_(_create_locale(LC_ALL, "C")) {}
    ~LocaleHolder() {
        if (handle_ != nullptr) {
            _free_locale(handle_);
        }
    }
    LocaleHolder(const LocaleHolder&) = delete;
    LocaleHolder& operator=(const LocaleHolder&) = delete;

    _locale_t Handle() const { return handle_; }

private:
    _locale_t handle_;
};

// Simply returning lets the run-time function go on to report an error, where the default handler
// would end the process.
void IgnoreInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int,
                            uintptr_t) {}

}  // namespace

CLocaleHandle CLocale() {
    static const LocaleHolder holder;
    return holder.Handle();
}

HINSTANCE GetModuleInstance() {
    return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

HINSTANCE GetMainModuleInstance() {
    return GetModuleHandleW(nullptr);
}

std::string ModuleFileNameUtf8(HMODULE module) {
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        const DWORD units =
            GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (units == 0) {
            return {};
        }
        if (units < path.size()) {
            path.resize(units);
            break;
        }
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
    return Narrow(path, CP_UTF8).value_or(std::string());
}

HMODULE ModuleFromAddress(const void* address) {
    HMODULE module = nullptr;
    // The first flag makes the call read its name argument as an address inside the module. The
    // second takes no reference, so the caller must not free the handle, and it is good only while
    // the module stays loaded.
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

FILE* WideFOpen(LPCWSTR path, const char* mode) {
    if (path == nullptr || *path == 0 || mode == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    // Widens the mode one character at a time, which is enough for ASCII mode strings such as
    // "rb".
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(CrtPath(path), wideMode.c_str());
}

bool WideRemove(LPCWSTR path) {
    return path != nullptr && *path != 0 && _wremove(CrtPath(path)) == 0;
}

int SeekFile64(FILE* file, int64_t offset, int whence) {
    return _fseeki64(file, offset, whence);
}

int64_t TellFile64(FILE* file) {
    return _ftelli64(file);
}

bool ReadFileHead(LPCWSTR path, unsigned char* head, size_t size) {
    if (path == nullptr || *path == 0) {
        return false;
    }
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Only disk files are read; a pipe or a console is refused before a read could wait on it.
    bool ok = GetFileType(file) == FILE_TYPE_DISK;
    size_t got = 0;
    // Repeats until head is full. A successful read of 0 bytes means the end of the file, so a
    // file shorter than size answers false.
    while (ok && got < size) {
        DWORD count = 0;
        ok = ReadFile(file, head + got, static_cast<DWORD>(size - got), &count, nullptr) &&
             count > 0;
        got += count;
    }
    CloseHandle(file);
    return ok;
}

// Keeps the handler that was in force so the destructor can put it back. Nested guards must
// therefore end in reverse order, as local variables do.
InvalidParameterGuard::InvalidParameterGuard()
    : m_previous(_set_invalid_parameter_handler(&IgnoreInvalidParameter)) {}

InvalidParameterGuard::~InvalidParameterGuard() {
    _set_invalid_parameter_handler(m_previous);
}

// Registers the window classes of the bar controls, trackbars among them. It must run before a
// dialog that contains one is created, or creating the dialog fails.
void PrepareDialogControls() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
}
