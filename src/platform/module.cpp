/*
 * Finds module paths through the dynamic loader and /proc. ModuleFileNameUtf8 does the lookup, and
 * GetModuleFileNameW widens its answer and fits it to the caller's buffer. ModuleFromAddress
 * yields the load address that the other two take as a handle.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/resources.h"
#include "platform/text_coding.h"

namespace {

std::string MainProgramPath() {
    std::unique_ptr<char, decltype(&free)> resolved(realpath("/proc/self/exe", nullptr), &free);
    return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

std::string ModuleFileNameUtf8(HMODULE module) {
    if (module == nullptr || module == GetMainModuleInstance()) {
        return MainProgramPath();
    }
    Dl_info info{};
    // dladdr accepts an address anywhere inside an image, so the base has to equal the handle; a
    // pointer into the middle of a module counts as unknown.
    if (dladdr(module, &info) == 0 || info.dli_fbase != static_cast<void*>(module)) {
        return {};
    }
    if (info.dli_fname == nullptr || *info.dli_fname == 0) {
        return MainProgramPath();
    }
    // dladdr reports the name the module was loaded by; the full path is wanted.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(info.dli_fname, nullptr), &free);
    return resolved ? std::string(resolved.get()) : std::string(info.dli_fname);
}

HMODULE ModuleFromAddress(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr) {
        return nullptr;
    }
    return static_cast<HMODULE>(info.dli_fbase);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = 0;
    const std::string path = ModuleFileNameUtf8(module);
    const std::optional<std::u16string> wide = Widen(path, CP_UTF8);
    if (path.empty() || !wide) {
        return 0;
    }
    const auto units = static_cast<DWORD>(wide->size());
    // One unit is kept for the terminator: a path of 10 units with a size of 8 copies 7 and
    // answers 8.
    const DWORD copied = std::min<DWORD>(units, size - 1);
    std::copy_n(wide->begin(), copied, buffer);
    buffer[copied] = 0;
    return copied < units ? size : copied;
}
