# The hardening a Debian package build gets: the flags that
# `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` gives, plus the two
# that Debian 12's dpkg (1.21) does not give yet and later ones do on amd64
# (stack-clash and CET protection). tests/package checks the result with
# hardening-check.
#
# On by default for every build (the test build is what `make test` packages);
# off in sanitizer and fuzz builds, where the fortified libc functions would
# bypass the sanitizers' interceptors. PIE is the compiler's default on Debian.
include(CheckCXXCompilerFlag)

option(LUMORA_HARDENING "build with the distribution's hardening flags" ON)

if(LUMORA_HARDENING AND (LUMORA_FUZZ OR NOT LUMORA_SANITIZE STREQUAL ""))
  message(STATUS "hardening flags off: sanitizer or fuzz build")
elseif(LUMORA_HARDENING)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # Only where the target has them (-fcf-protection is x86's).
  foreach(_flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "HAVE${_flag}" _var)
    check_cxx_compiler_flag(${_flag} ${_var})
    if(${_var})
      add_compile_options(${_flag})
    endif()
  endforeach()
  # Fortified functions need optimisation; a CXXFLAGS that sets its own level wins.
  if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
