// The registry file reader: any text either reads, and then writes back to a text that reads
// to the same tree, or is refused with a reason and an empty tree.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/registry/registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    regfile::Tree tree;
    std::string problem;
    if (!regfile::Parse(text, tree, problem)) {
        FuzzRequire(!problem.empty(), "a refusal says why");
        FuzzRequire(tree.machine.subkeys.empty() && tree.user.subkeys.empty() &&
                        tree.machine.values.empty() && tree.user.values.empty(),
                    "a refused file gives an empty tree");
        return 0;
    }
    const std::string written = regfile::Serialise(tree);
    regfile::Tree again;
    FuzzRequire(regfile::Parse(written, again, problem), "what is written reads");
    FuzzRequire(regfile::Serialise(again) == written, "what is written reads back the same");
    return 0;
}
