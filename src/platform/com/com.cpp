#include "platform/com/com.h"

#include <cstdlib>

namespace {
// COM initialisation is counted per thread, as COM does it.
thread_local int t_initCount = 0;
}  // namespace

HRESULT CoInitialize(void* reserved) {
    if (reserved != nullptr) {
        return E_INVALIDARG;
    }
    return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_initCount > 0) {
        --t_initCount;
    }
}

void* CoTaskMemAlloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(void* block) { std::free(block); }

HRESULT StgCreateDocfile(LPCOLESTR /*name*/, DWORD mode, DWORD reserved, IStorage** ppstg) {
    if (ppstg == nullptr) {
        return STG_E_INVALIDPOINTER;
    }
    *ppstg = nullptr;
    if (reserved != 0) {
        return STG_E_INVALIDPARAMETER;
    }
    // Only the access (low nibble) may take the values 0 to 2.
    if ((mode & 0x3u) == 0x3u) {
        return STG_E_INVALIDFLAG;
    }
    return STG_E_UNIMPLEMENTEDFUNCTION;
}
