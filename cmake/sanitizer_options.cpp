// Run-time options of the sanitizers, linked into every program of a sanitized build
// (CMakeLists.txt): the first report ends the program, so that the test that ran it fails,
// however it was started (CTest, by hand, a debugger). Options in the environment
// (TSAN_OPTIONS, ASAN_OPTIONS, UBSAN_OPTIONS) still come on top.
#define KAM_SANITIZER_OPTIONS extern "C" __attribute__((visibility("default"), used)) const char *

#ifdef __SANITIZE_THREAD__
KAM_SANITIZER_OPTIONS __tsan_default_options() { return "halt_on_error=1 second_deadlock_stack=1"; }
#endif

#ifdef __SANITIZE_ADDRESS__
KAM_SANITIZER_OPTIONS __asan_default_options() { return "detect_leaks=1 abort_on_error=1"; }

KAM_SANITIZER_OPTIONS __ubsan_default_options() { return "print_stacktrace=1 halt_on_error=1"; }
#endif
