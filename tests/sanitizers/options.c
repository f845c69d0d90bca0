/* Run-time options of the sanitized builds, compiled into every program of
 * such a build (tests, fuzz targets and the program itself), so that they
 * hold however it is started. The suppressions are the *.supp files beside
 * this one, each line with its reason. */

#ifndef LUMORA_SANITIZER_DIR
#error "LUMORA_SANITIZER_DIR names this folder"
#endif

/* The tray tests preload a small shim library before the runtime. */
const char* __asan_default_options(void) { return "verify_asan_link_order=0"; }

const char* __lsan_default_options(void) { return "suppressions=" LUMORA_SANITIZER_DIR "/lsan.supp"; }

const char* __ubsan_default_options(void) {
  return "print_stacktrace=1:halt_on_error=1:suppressions=" LUMORA_SANITIZER_DIR "/ubsan.supp";
}

const char* __tsan_default_options(void) {
  return "halt_on_error=1:second_deadlock_stack=1:suppressions=" LUMORA_SANITIZER_DIR "/tsan.supp";
}
