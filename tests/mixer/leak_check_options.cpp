// Leak checker defaults for this program (read only by a sanitizer build; LSAN_OPTIONS adds to
// them). Every test loads libfenwave.so and unloads it again, and its per-thread failure record
// lives in the library's thread-local storage. The leak checker of the toolchain in use keeps
// the thread's record of that storage after the unload and at exit now and then reads a stale
// one ("Tracer caught signal 11" after the test passed, in about one run of four). Without the
// thread-local roots the check cannot crash there; it can only report more, never hide a leak
// (no test's allocations are held from thread-local storage alone).
extern "C" const char* __lsan_default_options() {
    return "use_tls=0";
}
