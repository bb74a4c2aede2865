// CFilter: the filter class that the host creates through the class factory.
#pragma once

#include <span>

#include "com/object.h"
#include "platform/win32.h"
#include "shell/iqpfilter.h"

class CQndExport;

class CFilter : public CComObjectRootEx<CComSingleThreadModel>,
                public IQPFilter,
                public ISupportErrorInfo {
public:
    // IQPFilter, then ISupportErrorInfo; IUnknown through the first.
    static std::span<const InterfaceEntry<CFilter>> InterfaceMap();

    // Runs the registration script (resource "REGISTRY" 101) with this module's path.
    static HRESULT UpdateRegistry(bool doRegister);

    HRESULT STDMETHODCALLTYPE ProbeFile(LPCOLESTR path, INT* rating) override;
    HRESULT STDMETHODCALLTYPE DoImport(LPCOLESTR path, IStream* stream, LONG reserved) override;
    HRESULT STDMETHODCALLTYPE GetExportOptions(LONG reserved, BSTR* configuration) override;
    HRESULT STDMETHODCALLTYPE DoExport(LONG reserved1, LONG reserved2, LONG reserved3) override;
    // The import driver onto a started exporter (import/import_driver.h).
    HRESULT ImportTiffDocument(CQndExport* exporter, LPCOLESTR path);

    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

protected:
    CFilter() = default;
    ~CFilter() = default;

private:
    static HRESULT RunRegistrationScript(bool doRegister);
    // 10 for a file that starts with a TIFF header, else 0.
    static INT ProbeRating(LPCOLESTR path);
};
