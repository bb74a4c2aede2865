/*
 * Implements the host's plug-in interface, mostly by passing calls on: import and the export
 * settings go to free functions, while probing is done here on a file's first four bytes.
 * Registration is a separate static path that runs the module's script with the module's own path
 * filled in. ProbeFile and UpdateRegistry turn std::bad_alloc into E_OUTOFMEMORY, so that the work
 * they wrap in private helpers may use throwing strings.
 */
#include "shell/filter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "com/registrar.h"
#include "import/import_driver.h"
#include "platform/services.h"
#include "platform/win32.h"
#include "shell/export_options.h"

namespace {

constexpr UINT kRegistrationScriptId = 101;

constexpr InterfaceEntry<CFilter> kInterfaces[] = {
    {&IID_IQPFilter, &InterfaceCast<CFilter, IQPFilter>},
    {&IID_ISupportErrorInfo, &InterfaceCast<CFilter, ISupportErrorInfo>},
};

// Closes the descriptor on every return after the open. It is not copyable, since a second owner
// would close the same number twice, and it must be given a valid descriptor.
struct FileDescriptor {
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    int fd;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { ::close(fd); }
};

}  // namespace

std::span<const InterfaceEntry<CFilter>> CFilter::InterfaceMap() {
    return kInterfaces;
}

HRESULT CFilter::UpdateRegistry(bool doRegister) {
    try {
        return RunRegistrationScript(doRegister);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CFilter::RunRegistrationScript(bool doRegister) {
    char16_t path[4096];
    const DWORD length = GetModuleFileNameW(GetModuleInstance(), path, 4096);
    // A result equal to the buffer size means the path was cut, so the longest path accepted has
    // 4095 units.
    if (length == 0 || length >= 4096) {
        return E_FAIL;
    }
    std::u16string raw(path, length);
    // The quoted form for use inside the script's quoted texts.
    std::u16string quoted;
    // A single quote is doubled so that it does not end the script's quoted text: It's becomes
    // It''s.
    for (char16_t unit : raw) {
        quoted += unit;
        if (unit == u'\'') {
            quoted += u'\'';
        }
    }
    Registrar registrar;
    // Both replacements must be in place before the script runs, since it is expanded with them.
    registrar.AddReplacement(u"Module", quoted);
    registrar.AddReplacement(u"Module_Raw", raw);
    return doRegister
               ? registrar.ResourceRegister(GetModuleInstance(), kRegistrationScriptId, "REGISTRY")
               : registrar.ResourceUnregister(GetModuleInstance(), kRegistrationScriptId,
                                              "REGISTRY");
}

HRESULT CFilter::ProbeFile(LPCOLESTR path, INT* rating) {
    InvalidParameterGuard guard;
    if (rating == nullptr) {
        return E_POINTER;
    }
    *rating = 0;
    try {
        *rating = ProbeRating(path);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// A file that cannot be opened or read is rated 0 like one that is no TIFF; ProbeFile then still
// answers S_OK.
INT CFilter::ProbeRating(LPCOLESTR path) {
    if (path == nullptr || *path == 0) {
        return 0;
    }
    std::string native;
    if (!WidePathToNative(path, native)) {
        return 0;  // no UTF-8 form: no such file
    }
    // Non-blocking, so that a pipe with no writer cannot hold the host; only regular files
    // and devices are read.
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    FileDescriptor file{fd};
    struct stat info {};
    // The check is made on the open descriptor, not on the path, so it concerns the very file that
    // is read below.
    if (::fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        return 0;
    }
    unsigned char head[4];
    size_t got = 0;
    // A read may deliver fewer bytes than asked for, so the loop goes on until all four are there.
    // An interrupted read is repeated; end of file or another error gives 0, so a three-byte file
    // is rated 0.
    while (got < sizeof head) {
        const ssize_t count = ::read(fd, head + got, sizeof head - got);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return 0;
        }
        got += static_cast<size_t>(count);
    }
    // The number 42 follows in the byte order that the two letters announce, so II with 0x00 0x2A
    // matches neither header.
    static constexpr unsigned char kLittleEndian[4] = {'I', 'I', 0x2A, 0x00};
    static constexpr unsigned char kBigEndian[4] = {'M', 'M', 0x00, 0x2A};
    return std::memcmp(head, kLittleEndian, 4) == 0 || std::memcmp(head, kBigEndian, 4) == 0 ? 10
                                                                                             : 0;
}

HRESULT CFilter::DoImport(LPCOLESTR path, IStream* stream, LONG /*reserved*/) {
    return ImportTiffToStream(path, stream, CLSID_Filter);
}

HRESULT CFilter::ImportTiffDocument(CQndExport* exporter, LPCOLESTR path) {
    // The leading :: is needed: without it the name finds this two-parameter member and the call
    // does not compile.
    return ::ImportTiffDocument(exporter, path, CLSID_Filter);
}

HRESULT CFilter::GetExportOptions(LONG /*reserved*/, BSTR* configuration) {
    return GetExportOptionsText(configuration);
}

HRESULT CFilter::DoExport(LONG /*reserved1*/, LONG /*reserved2*/, LONG /*reserved3*/) {
    // This filter writes no TIFF files.
    return E_FAIL;
}

HRESULT CFilter::InterfaceSupportsErrorInfo(REFIID riid) {
    // Other interfaces, IUnknown among them, get S_FALSE.
    return IsEqualIID(riid, IID_IQPFilter) ? S_OK : S_FALSE;
}
