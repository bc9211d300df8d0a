#pragma once
// libheif, loaded the first time a HEIF file is read. It brings four video codecs with it, whose
// loading and relocation would add several milliseconds to the start of every program that reads
// images, though few of them ever meet a HEIF file.

#include <libheif/heif.h>

namespace platform::image::detail {

// The functions of libheif this module calls, each under its name without the "heif_" prefix.
#define PLATFORM_HEIF_FUNCTIONS(X)                                                             \
  X(init) X(context_alloc) X(context_free) X(context_set_maximum_image_size_limit)             \
  X(context_read_from_reader) X(context_get_primary_image_handle)                              \
  X(image_handle_release) X(image_handle_get_width) X(image_handle_get_height)                 \
  X(image_handle_has_alpha_channel) X(image_handle_get_luma_bits_per_pixel)                    \
  X(image_handle_get_color_profile_type) X(image_handle_get_raw_color_profile_size)            \
  X(image_handle_get_raw_color_profile) X(decode_image) X(image_release) X(image_get_width)   \
  X(image_get_height) X(image_get_plane_readonly) X(image_get_bits_per_pixel_range)

struct HeifLibrary {
#define PLATFORM_HEIF_POINTER(name) decltype(&::heif_##name) name = nullptr;
  PLATFORM_HEIF_FUNCTIONS(PLATFORM_HEIF_POINTER)
#undef PLATFORM_HEIF_POINTER
};

// The library, loaded and initialised at the first call (thread-safe); nullptr when it cannot be
// loaded or lacks a function, in which case HEIF files are unreadable like damaged ones.
const HeifLibrary* heifLibrary();

}  // namespace platform::image::detail
