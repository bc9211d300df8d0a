# Every library the helpers, their tests and their benchmarks use, found here once. The folders link
# the imported targets named below and never look a library up themselves.
find_package(PkgConfig REQUIRED)

# X11: the connection (X11::X11), monitors (X11::Xrandr), watching and posting input (RECORD and
# XTEST, both in X11::Xtst).
find_package(X11 REQUIRED COMPONENTS Xext Xrandr Xtst)

# Sound: libpulse's asynchronous API, for PulseAudio and PipeWire's pulse server alike
# (PkgConfig::LIBPULSE); its threaded loop needs the thread library (Threads::Threads).
pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
find_package(Threads REQUIRED)

# Compression: libdeflate to write (PkgConfig::LIBDEFLATE), zlib where a stream is read piece by
# piece (ZLIB::ZLIB).
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(ZLIB REQUIRED)

# Image formats, each through its own reference library (PkgConfig::IMAGE_FORMATS; giflib ships no
# pkg-config file: GIF::GIF). libheif is loaded at run time, at the first HEIF file: only its
# headers are built against (LIBHEIF_INCLUDE_DIRS).
pkg_check_modules(IMAGE_FORMATS REQUIRED IMPORTED_TARGET
  libpng libjpeg libwebp libwebpdemux libtiff-4 libexif)
pkg_check_modules(LIBHEIF REQUIRED libheif)
find_package(GIF REQUIRED)

# Colour profiles checked before they are embedded (PkgConfig::LCMS2).
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)

# Unit tests: GoogleTest and GoogleMock (GTest::gtest, GTest::gmock), only when tests are built.
if(HELPERS_TESTS)
  find_package(GTest REQUIRED)
endif()

# The test tools: X-Resource (X11::XRes) for the one that asks the server which processes it
# records for.
if(HELPERS_TESTS OR HELPERS_BENCH)
  find_package(X11 REQUIRED COMPONENTS XRes)
endif()

# Micro-benchmarks: Google Benchmark (benchmark::benchmark), only when benchmarks are built.
if(HELPERS_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Drawing the overlays of region-picker: cairo, its Xlib surfaces, pango's text on cairo
# (PkgConfig::OVERLAY_DRAWING); reading its manifest: RapidJSON (headers only, no target);
# decoding its images in parallel: Threads::Threads.
pkg_check_modules(OVERLAY_DRAWING REQUIRED IMPORTED_TARGET cairo cairo-xlib pangocairo)
find_package(RapidJSON REQUIRED)
find_package(Threads REQUIRED)

# Face detection in face-finder: oneDNN's CPU primitives (DNNL::Primitives; its CMake file would
# ask for OpenCL's headers, which it does not need here, so header and library are looked up), and
# nettle's SHA-256 for checking the detector's files (PkgConfig::NETTLE).
find_path(DNNL_INCLUDE_DIR oneapi/dnnl/dnnl.hpp REQUIRED)
find_library(DNNL_LIBRARY dnnl REQUIRED)
add_library(DNNL::Primitives INTERFACE IMPORTED)
target_include_directories(DNNL::Primitives SYSTEM INTERFACE ${DNNL_INCLUDE_DIR})
target_link_libraries(DNNL::Primitives INTERFACE ${DNNL_LIBRARY})
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)

# Wayland: the client library, its cursor themes and xkbcommon for the keyboard
# (PkgConfig::WAYLAND_CLIENT); the protocols' XML from wayland-protocols (WAYLAND_PROTOCOLS_DIR),
# turned into C at build time by wayland-scanner (WAYLAND_SCANNER).
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client wayland-cursor xkbcommon)
pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_check_modules(WAYLAND_SCANNER_PC REQUIRED wayland-scanner)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
