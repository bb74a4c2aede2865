// Windows: the shell's own file stream, as the host application hands it to the filter.
#include <shlwapi.h>
#include <sys/stat.h>

#include <io.h>
#include <cerrno>
#include <cstdio>

#include "host/qnd_reader/qnd_reader.h"
#include "rastergate_file_stream.h"

IStream* CreateFileStream(const std::string& path) {
    IStream* stream = nullptr;
    const HRESULT hr = SHCreateStreamOnFileEx(WidenUtf8(path).c_str(),
                                              STGM_READWRITE | STGM_CREATE | STGM_SHARE_DENY_WRITE,
                                              FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &stream);
    if (FAILED(hr)) {
        errno = hr == E_ACCESSDENIED ? EACCES : ENOENT;
        return nullptr;
    }
    return stream;
}

// The shell's stream answers a failed write with its HRESULT and keeps nothing to ask for.
int StreamWriteError(IStream*) {
    return 0;
}

int InputError(const std::string& path) {
    // The C run-time's wide calls take wchar_t, which is a UTF-16 unit on Windows.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const std::u16string wide = WidenUtf8(path);
    const auto* crtPath = reinterpret_cast<const wchar_t*>(wide.c_str());
    struct _stat64 info {};
    if (_wstat64(crtPath, &info) != 0) {
        return errno;
    }
    if ((info.st_mode & _S_IFDIR) != 0) {
        return EISDIR;
    }
    FILE* file = _wfopen(crtPath, L"rb");
    if (file == nullptr) {
        return errno;
    }
    std::fclose(file);
    return 0;
}

bool InputIsTerminal() {
    return _isatty(_fileno(stdin)) != 0;
}
