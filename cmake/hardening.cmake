# Hardened build flags for the release builds, as Debian builds its own packages
# (dpkg-buildflags with hardening=+all): position-independent executables, the stack
# protector, fortified C library calls (they need the optimiser, hence release builds only),
# and read-only relocations bound at start. The sanitizer and fuzz builds keep their own flags.
if(BREVIK_SANITIZE OR BREVIK_FUZZ OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  return()
endif()
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
                    -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
add_link_options(LINKER:-z,relro LINKER:-z,now)
