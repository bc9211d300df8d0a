#include "platform/image/heif_library.hpp"

#include <dlfcn.h>

#include <optional>

namespace platform::image::detail {

namespace {

// The library's name as the program would have been linked against it: the same major version as
// the header built against.
constexpr const char* kLibheif = "libheif.so.1";
static_assert(LIBHEIF_NUMERIC_VERSION >> 24 == 1, "built against another major version of libheif");

std::optional<HeifLibrary> load() {
  // Kept loaded for the rest of the process, like a library the program was linked against.
  void* library = dlopen(kLibheif, RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  HeifLibrary l;
#define PLATFORM_HEIF_FIND(name)                                                     \
  l.name = reinterpret_cast<decltype(l.name)>(dlsym(library, "heif_" #name));        \
  if (!l.name) return std::nullopt;
  PLATFORM_HEIF_FUNCTIONS(PLATFORM_HEIF_FIND)
#undef PLATFORM_HEIF_FIND
  l.init(nullptr);
  return l;
}

}  // namespace

const HeifLibrary* heifLibrary() {
  static const std::optional<HeifLibrary> library = load();
  return library ? &*library : nullptr;
}

}  // namespace platform::image::detail
