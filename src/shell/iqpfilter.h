// The host's plug-in interface and the filter class's identity, shared by the module and the
// programs that load it.
#pragma once

#include "platform/win32.h"

// {BF94BE14-0B72-448C-843D-467934E50895}
constexpr CLSID CLSID_Filter = {
    0xBF94BE14, 0x0B72, 0x448C, {0x84, 0x3D, 0x46, 0x79, 0x34, 0xE5, 0x08, 0x95}};
// {00EAC424-FD5F-49D1-B011-852846AB296F}
constexpr IID IID_IQPFilter = {
    0x00EAC424, 0xFD5F, 0x49D1, {0xB0, 0x11, 0x85, 0x28, 0x46, 0xAB, 0x29, 0x6F}};

// Slot order is the host's: after IUnknown, ProbeFile, DoImport, GetExportOptions, DoExport.
struct IQPFilter : IUnknown {
    // rating: 10 for a file that starts like a TIFF file, else 0.
    virtual HRESULT STDMETHODCALLTYPE ProbeFile(LPCOLESTR path, INT* rating) = 0;
    // Writes the Qnd document of the TIFF file at path onto stream.
    virtual HRESULT STDMETHODCALLTYPE DoImport(LPCOLESTR path, IStream* stream, LONG reserved) = 0;
    // The configuration text chosen in the export settings dialog.
    virtual HRESULT STDMETHODCALLTYPE GetExportOptions(LONG reserved, BSTR* configuration) = 0;
    virtual HRESULT STDMETHODCALLTYPE DoExport(LONG reserved1, LONG reserved2, LONG reserved3) = 0;

protected:
    ~IQPFilter() = default;
};

// The module's exports.
extern "C" {
using DllCanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();
using DllGetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID clsid, REFIID riid, void** ppv);
using DllRegisterServerFunction = HRESULT(STDAPICALLTYPE*)();
using DllUnregisterServerFunction = HRESULT(STDAPICALLTYPE*)();
}
