// Outcomes the project has settled differently since MANIFEST.tsv was written. The manifest is
// shared and stays as it is; the corpus tests read a row's outcome through this table.
#pragma once

#include <string>

namespace corpustest {

inline std::string SettledOutcome(const std::string& path, const std::string& manifestOutcome) {
    struct Settled {
        const char* path;
        const char* outcome;
    };
    static const Settled settled[] = {
        // Samples of more than 8 bits, floating point included, get the 16-bit message before
        // the Photoshop data is looked at.
        {"layered/predictor-3-rgb-f32.tif", "refused 543 (32-bit floating-point samples)"},
    };
    for (const Settled& s : settled) {
        if (path == s.path) {
            return s.outcome;
        }
    }
    return manifestOutcome;
}

}  // namespace corpustest
