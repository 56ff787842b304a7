# A tree of libFuzzer harnesses only (-DKIVO_FUZZ=ON, clang). Every object is
# built with AddressSanitizer and UBSan, and with the fuzzer's coverage
# instrumentation; the harnesses link the fuzzer's driver. The folders below
# are read without building anything by default, so only the static libraries
# a harness links are ever built: no windows, plug-ins or web engine.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KIVO_FUZZ needs clang: configure with CC=clang CXX=clang++")
endif()

set(KIVO_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
add_compile_options(${KIVO_FUZZ_SANITIZERS} -fsanitize=fuzzer-no-link
                    -O1 -gline-tables-only -fno-omit-frame-pointer
                    # Bounds checks in the standard containers' operator[] and friends.
                    -D_GLIBCXX_ASSERTIONS)
add_link_options(${KIVO_FUZZ_SANITIZERS})

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(LIBPROXY REQUIRED IMPORTED_TARGET libproxy-1.0)
pkg_check_modules(LIBNL REQUIRED IMPORTED_TARGET libnl-3.0 libnl-route-3.0)
pkg_check_modules(THRIFT REQUIRED IMPORTED_TARGET thrift)

include(cmake/KivoPlugin.cmake)

# The stand-ins' readers are built from their own files in tests/fuzz: the
# stand-ins' libraries carry their servers and storage as well, which no harness
# reaches and which would double the build.
foreach(dir resources frame common services components evernote box)
  add_subdirectory(${dir} EXCLUDE_FROM_ALL)
endforeach()
add_subdirectory(tests/fuzz)
