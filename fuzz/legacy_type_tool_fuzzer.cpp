// The legacy type-tool block of a text layer. Input: a flags byte (bit 0 little-endian),
// then the block.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"
#include "fuzz_check.h"
#include "fuzz_fonts.h"
#include "psd/legacy_type_tool.h"

// Parses one block per input in the byte order picked by its first byte, then checks the text runs
// that come back and frees them. The fonts are set up once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    UseFuzzFonts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > UINT32_MAX) {
        return 0;
    }
    // Must be in place before the parser runs, since the order is not passed as an argument.
    const ByteOrderGuard order((data[0] & 1) != 0 ? 1 : 0);
    LayerInfo layer{};
    const BErrorCode code = ParseLegacyTypeToolData(size > 1 ? data + 1 : nullptr,
                                                    static_cast<uint32_t>(size - 1), layer);
    const LegacyTextBlock& text = layer.legacyText;
    if (code != BERR_NONE) {
        FuzzRequire(text.runs == nullptr && text.runCount == 0, "a failure leaves no runs");
        return 0;
    }
    FuzzRequire((text.runs == nullptr) == (text.runCount == 0), "runs and their count agree");
    for (uint32_t i = 0; i < text.runCount; ++i) {
        const LegacyTextRun& run = text.runs[i];
        FuzzRequire(run.runKind >= LegacyRunCharacter && run.runKind <= LegacyRunParagraph,
                    "every run has a kind");
        // The search stays within the array, so a name without an end is reported, not overrun.
        FuzzRequire(std::memchr(run.faceName, 0, sizeof run.faceName) != nullptr,
                    "face names are terminated");
    }
    // The runs belong to the caller.
    std::free(text.runs);
    return 0;
}
