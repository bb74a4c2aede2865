// Sanitizer settings of every fuzz target, so that a run by hand behaves as the script's.
// A request for more than 128 MB at once fails (null from malloc, BERR_OUT_OF_MEMORY from the
// import), as far larger ones do in the 32-bit host: the code paths are the same, and no run
// spends seconds encoding a page of tens of megapixels.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=128:detect_leaks=1";
}
