# Instrumented builds. Included before any target so that every target of the
# build, the program included, is compiled and linked the same way.
#
# LUMORA_SANITIZE=address: AddressSanitizer + UndefinedBehaviorSanitizer,
#   every report fatal (`make sanitize`, into build/sanitize).
# LUMORA_SANITIZE=thread: ThreadSanitizer (`make tsan`, into build/tsan).
# LUMORA_FUZZ=ON: coverage for libFuzzer plus ASan + UBSan (clang only); the
#   fuzz targets add the fuzzer's main (`make fuzz-smoke`, into build/fuzz).
# The run-time options and suppressions are in tests/sanitizers/.
set(LUMORA_SANITIZE "" CACHE STRING "sanitizers to build with: address (ASan+UBSan) or thread (TSan)")
set_property(CACHE LUMORA_SANITIZE PROPERTY STRINGS "" address thread)

set(_sanitize_flags)
if(LUMORA_SANITIZE STREQUAL "address")
  set(_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(LUMORA_SANITIZE STREQUAL "thread")
  set(_sanitize_flags -fsanitize=thread)
elseif(NOT LUMORA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LUMORA_SANITIZE must be empty, 'address' or 'thread'; got '${LUMORA_SANITIZE}'")
endif()
if(LUMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMORA_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(NOT LUMORA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "LUMORA_FUZZ brings its own sanitizers; leave LUMORA_SANITIZE empty")
  endif()
  # fuzzer-no-link: the coverage hooks everywhere, the fuzzer's main only in the fuzz targets.
  add_compile_options(-fsanitize=fuzzer-no-link)
  set(_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()
if(_sanitize_flags)
  add_compile_options(${_sanitize_flags} -fno-omit-frame-pointer)
  add_link_options(${_sanitize_flags})
endif()
if(_sanitize_flags)
  # The run-time options and suppressions, in every program of the build.
  add_library(lumora_sanitizer_options OBJECT ${CMAKE_SOURCE_DIR}/tests/sanitizers/options.c)
  target_compile_definitions(lumora_sanitizer_options PRIVATE
    LUMORA_SANITIZER_DIR="${CMAKE_SOURCE_DIR}/tests/sanitizers")
  link_libraries(lumora_sanitizer_options)
endif()
