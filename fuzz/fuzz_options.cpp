// Sanitizer settings of every fuzz target, so that a run by hand behaves as the script's.
// The host is a 32-bit program: a request for more than 512 MB at once fails there, and here
// it fails the same way (null from malloc, 102 from the import) instead of ending the run.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=512:detect_leaks=1";
}
