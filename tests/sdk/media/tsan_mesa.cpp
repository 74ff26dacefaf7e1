// ThreadSanitizer cannot see how Mesa's llvmpipe hands work between its own
// threads (futexes and atomics in uninstrumented code), so it reports races
// inside it that are none. Our own code stays checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:swrast_dri.so\n"
           "race:libLLVM-15.so\n";
}
