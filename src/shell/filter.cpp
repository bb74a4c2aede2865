#include "shell/filter.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "com/registrar.h"
#include "platform/crt_guard.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/wide_file.h"

namespace {

constexpr UINT kRegistrationScriptId = 101;

constexpr InterfaceEntry<CFilter> kInterfaces[] = {
    {&IID_IQPFilter, &InterfaceCast<CFilter, IQPFilter>},
    {&IID_ISupportErrorInfo, &InterfaceCast<CFilter, ISupportErrorInfo>},
};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

std::span<const InterfaceEntry<CFilter>> CFilter::InterfaceMap() {
    return kInterfaces;
}

HRESULT CFilter::UpdateRegistry(bool doRegister) {
    char16_t path[4096];
    const DWORD length = GetModuleFileNameW(GetModuleInstance(), path, 4096);
    if (length == 0 || length >= 4096) {
        return E_FAIL;
    }
    std::u16string raw(path, length);
    // The quoted form for use inside the script's quoted texts.
    std::u16string quoted;
    for (char16_t unit : raw) {
        quoted += unit;
        if (unit == u'\'') {
            quoted += u'\'';
        }
    }
    Registrar registrar;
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
    if (path == nullptr || *path == 0) {
        return S_OK;
    }
    std::unique_ptr<FILE, FileCloser> file(WideFOpen(path, "rb"));
    if (!file) {
        return S_OK;
    }
    unsigned char head[4];
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head) {
        return S_OK;
    }
    static constexpr unsigned char kLittleEndian[4] = {'I', 'I', 0x2A, 0x00};
    static constexpr unsigned char kBigEndian[4] = {'M', 'M', 0x00, 0x2A};
    if (std::memcmp(head, kLittleEndian, 4) == 0 || std::memcmp(head, kBigEndian, 4) == 0) {
        *rating = 10;
    }
    return S_OK;
}

HRESULT CFilter::DoImport(LPCOLESTR /*path*/, IStream* /*stream*/, LONG /*reserved*/) {
    // The import driver plugs in here.
    return E_NOTIMPL;
}

HRESULT CFilter::GetExportOptions(LONG /*reserved*/, BSTR* /*configuration*/) {
    // The export settings dialog plugs in here.
    return E_NOTIMPL;
}

HRESULT CFilter::DoExport(LONG /*reserved1*/, LONG /*reserved2*/, LONG /*reserved3*/) {
    // This filter writes no TIFF files.
    return E_FAIL;
}

HRESULT CFilter::InterfaceSupportsErrorInfo(REFIID riid) {
    return IsEqualIID(riid, IID_IQPFilter) ? S_OK : S_FALSE;
}
