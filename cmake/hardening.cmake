# The hardening that Debian gives its own packages (dpkg-buildflags with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all), for the programs that users run: they read whatever
# input they are given, so a bug that overruns a buffer or the stack should end the program
# there rather than let the input steer it. The optimisation stays the build type's own.
#
#   _FORTIFY_SOURCE=2           the C library checks copies whose sizes the compiler knows;
#                               it needs optimisation, so a build without it goes without
#   -fstack-protector-strong    a guard word in each function with an array or a local
#                               whose address is taken, checked on return
#   -Wformat -Werror=format-security  no format string that is not a literal
#   -fstack-clash-protection    a large stack allocation touches each page on its way, so it
#                               cannot step over the guard page below the stack
#   PIE                         executables that the loader places at a random address
#   -z relro -z now             every symbol bound at start, then the tables made read-only
#
# Left out: -fcf-protection (x86). It marks the code for the processor's checks of indirect
# branches and returns, but the linker keeps the mark only where every object carries it, and
# Debian 12's C library start files do not: the programs would pay for the extra instructions
# (quadra-mono reading full-range values from a pipe measurably so, bench/RESULTS.md) and get
# no check.
add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
    -fstack-clash-protection)
# -fPIE for every object, the static libraries' too: they only go into the executables, and
# -fPIC (what CMake gives a library for position-independent code) would let the compiler
# inline less, as a shared library's functions may be replaced at load time.
add_compile_options(-fPIE)
add_link_options(-pie LINKER:-z,relro LINKER:-z,now)
