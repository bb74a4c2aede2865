// What a fuzz target does when the code under test breaks a promise it makes: say which one
// and abort, which libFuzzer (and the regression runner) report as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void FuzzRequire(bool held, const char* promise) {
    if (!held) {
        std::fprintf(stderr, "fuzz check failed: %s\n", promise);
        std::abort();
    }
}
