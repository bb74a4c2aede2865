#include "com/report_error.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/services.h"

namespace {

// Empty for a null text; false when the text cannot be converted.
bool WidenAnsi(LPCSTR text, std::u16string& wide) {
    std::optional<std::u16string> converted =
        Widen(text != nullptr ? std::string_view(text) : std::string_view(), CP_ACP);
    if (!converted) {
        return false;
    }
    wide = std::move(*converted);
    return true;
}

HRESULT SetError(REFCLSID clsid, LPCOLESTR description, DWORD helpId, LPCOLESTR helpFile,
                 REFIID iid, HRESULT result) {
    // Zero is S_OK, which would tell the caller that the failed call had succeeded.
    if (result == 0) {
        result = DISP_E_EXCEPTION;
    }
    ICreateErrorInfo* created = nullptr;
    if (FAILED(CreateErrorInfo(&created)) || created == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::u16string empty;
    // The setters take non-const strings, hence the casts; a null description is replaced by an
    // empty one.
    HRESULT hr = created->SetDescription(
        const_cast<LPOLESTR>(description != nullptr ? description : empty.c_str()));
    if (SUCCEEDED(hr)) {
        hr = created->SetGUID(iid);
    }
    LPOLESTR progId = nullptr;
    // A failed ProgID lookup leaves hr alone, so the report goes out without a source. A string
    // that was found belongs to this function and is freed after SetSource.
    if (SUCCEEDED(hr) && SUCCEEDED(ProgIDFromCLSID(clsid, &progId))) {
        hr = created->SetSource(progId);
        CoTaskMemFree(progId);
    }
    if (SUCCEEDED(hr) && helpFile != nullptr) {
        hr = created->SetHelpFile(const_cast<LPOLESTR>(helpFile));
        if (SUCCEEDED(hr)) {
            hr = created->SetHelpContext(helpId);
        }
    }
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(hr)) {
        hr = created->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    }
    // info holds its own reference to the object, so created can be released on success and
    // failure alike.
    created->Release();
    if (FAILED(hr)) {
        return E_OUTOFMEMORY;
    }
    SetErrorInfo(0, info);
    // SetErrorInfo takes a reference for the thread, so the local one is given up here.
    info->Release();
    return result;
}

}  // namespace

HRESULT AtlReportError(REFCLSID clsid, LPCOLESTR description, REFIID iid, HRESULT result) {
    return SetError(clsid, description, 0, nullptr, iid, result);
}

HRESULT AtlReportError(REFCLSID clsid, LPCOLESTR description, DWORD helpId, LPCOLESTR helpFile,
                       REFIID iid, HRESULT result) {
    return SetError(clsid, description, helpId, helpFile, iid, result);
}

HRESULT AtlReportError(REFCLSID clsid, LPCSTR description, REFIID iid, HRESULT result) {
    // The narrow description selects the narrow overload below, where the conversion takes place.
    return AtlReportError(clsid, description, 0, nullptr, iid, result);
}

HRESULT AtlReportError(REFCLSID clsid, LPCSTR description, DWORD helpId, LPCSTR helpFile,
                       REFIID iid, HRESULT result) {
    std::u16string wideDescription;
    std::u16string wideHelpFile;
    try {
        if (!WidenAnsi(description, wideDescription) || !WidenAnsi(helpFile, wideHelpFile)) {
            return E_INVALIDARG;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return SetError(clsid, wideDescription.c_str(), helpId,
                    helpFile != nullptr ? wideHelpFile.c_str() : nullptr, iid, result);
}

HRESULT AtlReportError(REFCLSID clsid, UINT descriptionId, REFIID iid, HRESULT result,
                       HINSTANCE instance) {
    char16_t text[1024];
    // Text beyond 1023 units is cut to leave room for the terminator. If the string is not found,
    // the error is still reported with an empty description.
    if (LoadStringW(instance != nullptr ? instance : GetModuleInstance(), descriptionId, text,
                    1024) <= 0) {
        text[0] = 0;
    }
    return SetError(clsid, text, 0, nullptr, iid, result);
}
