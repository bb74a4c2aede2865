// The whole import as the host drives it: the class factory, ProbeFile and DoImport of a
// file into a memory stream, with LayersAsObjects on or off. A success must be a complete
// document the Qnd reader accepts, a failure a readable document cut after a whole record
// with an error object; the stream's references and the module's locks must balance.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "host/qnd_reader/qnd_reader.h"
#include "platform/win32.h"
#include "shell/dll_entry.h"
#include "shell/iqpfilter.h"
#include "support/memory_stream.h"

namespace {

int g_File = -1;
std::u16string g_Path;

void SetLayersAsObjects(DWORD on) {
    HKEY key = nullptr;
    FuzzRequire(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Quenda\\RasterGate", 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS,
                "the setting's key can be made");
    RegSetValueExW(key, u"LayersAsObjects", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on),
                   sizeof on);
    RegCloseKey(key);
}

bool LooksLikeTiff(const uint8_t* data, size_t size) {
    return size >= 4 &&
           (std::memcmp(data, "II\x2A\x00", 4) == 0 || std::memcmp(data, "MM\x00\x2A", 4) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("RASTERGATE_REGISTRY", ":memory:", 1);
    // The input lives in memory; libtiff opens it by a path like any file.
    g_File = memfd_create("input.tif", MFD_CLOEXEC);
    FuzzRequire(g_File >= 0, "a memory file can be made");
    const std::string path = "/proc/self/fd/" + std::to_string(g_File);
    g_Path.assign(path.begin(), path.end());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRequire(ftruncate(g_File, 0) == 0 &&
                    (size == 0 || pwrite(g_File, data, size, 0) == static_cast<ssize_t>(size)),
                "the input is written to the memory file");
    // The last byte picks the setting, so both are reached from every seed.
    SetLayersAsObjects(size > 0 && (data[size - 1] & 1) != 0 ? 1 : 0);

    IClassFactory* factory = nullptr;
    FuzzRequire(FilterDllGetClassObject(CLSID_Filter, IID_IClassFactory,
                                        reinterpret_cast<void**>(&factory)) == S_OK,
                "the class factory is handed out");
    IQPFilter* filter = nullptr;
    FuzzRequire(
        factory->CreateInstance(nullptr, IID_IQPFilter, reinterpret_cast<void**>(&filter)) == S_OK,
        "the filter is created");
    factory->Release();

    INT rating = -1;
    FuzzRequire(filter->ProbeFile(g_Path.c_str(), &rating) == S_OK, "ProbeFile answers S_OK");
    FuzzRequire(rating == (LooksLikeTiff(data, size) ? 10 : 0), "the rating follows the header");

    MemoryStream stream;
    const HRESULT hr = filter->DoImport(g_Path.c_str(), &stream, 0);
    IErrorInfo* error = nullptr;
    const bool hasError = GetErrorInfo(0, &error) == S_OK && error != nullptr;
    if (error != nullptr) {
        BSTR text = nullptr;
        error->GetDescription(&text);
        FuzzRequire(text != nullptr && text[0] != 0, "an error object has a description");
        SysFreeString(text);
        error->Release();
    }
    filter->Release();

    QndReadOptions options;
    options.allowIncomplete = hr != S_OK;
    // The check itself stays under the targets' 128 MB cap on one request.
    options.decodeLimitBytes = uint64_t{64} << 20;
    options.headerOnlyOverLimit = true;
    QndDocument document;
    try {
        document = ReadQnd(stream.Bytes(), options);
    } catch (const QndFormatError& fault) {
        std::fprintf(stderr, "%s\n%s\n", fault.what(), fault.PartialDump().c_str());
        FuzzRequire(false, "the document reads");
    }
    if (hr == S_OK) {
        FuzzRequire(document.complete, "a success is a complete document");
        FuzzRequire(!hasError, "a success leaves no error object");
    } else {
        FuzzRequire(hr == DISP_E_EXCEPTION && hasError,
                    "a failure is reported through an error object");
        FuzzRequire(!document.complete, "a failure does not end the document");
    }
    FuzzRequire(stream.RefCount() == 1, "the stream's references balance");
    FuzzRequire(FilterDllCanUnloadNow() == S_OK, "the module can be unloaded");
    return 0;
}
