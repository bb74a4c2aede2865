/*
 * Turns a module's load address into the path of its file, using dladdr and realpath. The UTF-8
 * lookup does the work; the UTF-16 call converts its answer and cuts it to the caller's buffer. No
 * state is kept between calls, and a failure shows as an empty or zero result.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/codepage.h"
#include "platform/resources.h"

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
    // An address somewhere inside a module is not its handle, so the base that was found must
    // equal the address given.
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
    if (path.empty() || path.size() > INT32_MAX) {
        return 0;
    }
    const auto bytes = static_cast<int32_t>(path.size());
    // This first conversion only measures; its count sizes the vector that the second one fills.
    const int32_t units = MultiByteToWideChar(CP_UTF8, 0, path.data(), bytes, nullptr, 0);
    if (units <= 0) {
        return 0;
    }
    std::vector<char16_t> wide(static_cast<size_t>(units));
    MultiByteToWideChar(CP_UTF8, 0, path.data(), bytes, wide.data(), units);
    // With 10 units and size 5, 4 units and the terminator are written and the answer is 5.
    const DWORD copied = std::min<DWORD>(static_cast<DWORD>(units), size - 1);
    std::copy_n(wide.begin(), copied, buffer);
    buffer[copied] = 0;
    return copied < static_cast<DWORD>(units) ? size : copied;
}
