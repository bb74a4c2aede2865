// The host's Qnd reader: any bytes give a document or a QndFormatError, never another
// exception or a crash, and the dump never throws.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "host/qnd_reader/qnd_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    for (const bool allowIncomplete : {false, true}) {
        QndReadOptions options;
        options.allowIncomplete = allowIncomplete;
        try {
            const QndDocument document = ReadQnd(bytes, options);
            FuzzRequire(allowIncomplete || document.complete,
                        "a document read strictly is complete");
            for (const QndRecord& record : document.records) {
                record.DumpLine();
            }
            document.Dump();
        } catch (const QndFormatError&) {
        }
        DumpQnd(bytes, options);
    }
    return 0;
}
