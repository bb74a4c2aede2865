// Imports through librastergate.so as the host loads it (the module's filter object and the
// LayersAsObjects setting in the registry).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/qnd_reader/qnd_reader.h"
#include "platform/win_types.h"
#include "shell/iqpfilter.h"

namespace rgtest {

#ifdef RG_BINARY_DIR
// The module the build wrote.
inline std::string ModulePath() {
    return std::string(RG_BINARY_DIR) + "/bin/librastergate.so";
}
#endif

struct ModuleImport {
    HRESULT result = E_UNEXPECTED;
    std::vector<uint8_t> bytes;
    QndDocument doc;  // read back, incomplete documents included
};

// The module loaded and one filter made from its class factory; the test's registry holds
// the setting (use a RegistrySandbox around it).
class ModuleFilter {
public:
    ModuleFilter() = default;
    ModuleFilter(const ModuleFilter&) = delete;
    ModuleFilter& operator=(const ModuleFilter&) = delete;
    ~ModuleFilter();

    // An empty answer on success, else what failed.
    std::string Load(const std::string& modulePath);
    // Sets LayersAsObjects, imports `path` into memory and reads the document back (a
    // document that does not read fails the test). The thread's error object is cleared.
    ModuleImport Import(const std::u16string& path, DWORD layersAsObjects);

private:
    void* handle_ = nullptr;
    IQPFilter* filter_ = nullptr;
};

}  // namespace rgtest
