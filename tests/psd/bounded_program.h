// Program-wide set-up for the psd tests that read mutated layer blocks: a cap on allocations
// and the legacy layer's fake fonts. It defines objects of the program, so include it in
// exactly one source file of a test program.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>

#include "fonts/font_mapper.h"
#include "psd/legacy_type_tool.h"
#include "support/fake_font_environment.h"
#include "support/sanitizers.h"

// A mutated layer rectangle can ask for bitmaps of up to 2^31 bytes from a few bytes of data.
// The fixtures' own bitmaps are tiny, so any request above a few megabytes fails
// (BERR_OUT_OF_MEMORY; a page is then read flat) instead of filling and copying hundreds of
// megabytes per mutation.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=16";
}

namespace psdtest {

#if !RG_ADDRESS_SANITIZER
const bool g_DataLimited = [] {
    const rlimit limit{rlim_t{1} << 28, rlim_t{1} << 28};
    return setrlimit(RLIMIT_DATA, &limit) == 0;
}();
#endif

// The legacy layer's fonts come from a catalogue of the test's own, not the machine's.
const auto* const g_Fonts = ::testing::AddGlobalTestEnvironment(new rgtest::FakeFontEnvironment(
    [](rgtest::FakeFontCatalog& catalog) {
        catalog.AddTrueTypeFace(u"Sample Sans", 700, true, {u"SampleSans-Bold"});
    },
    [] { LegacyTypeFontMapper(); }));

}  // namespace psdtest
