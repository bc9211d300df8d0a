#pragma once
// PNG image data without libpng, for the common layouts: the whole zlib stream inflated at once
// (libdeflate) and the rows' filters undone in place. Not part of the module's interface.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/image/image.hpp"

struct libdeflate_decompressor;

namespace platform::image::detail {

// The calling thread's libdeflate decompressor, made at its first use and kept for the next.
// Throws std::bad_alloc when it cannot be made.
libdeflate_decompressor* decompressor();

// Undoes the filters of `height` rows of `rowBytes` bytes each, every row stored after its filter
// type byte, with `pixelBytes` bytes per pixel (1 to 8). The rows end up packed at the start of
// `data`, without the type bytes. False for a filter type other than 0 to 4.
bool unfilterRows(std::uint8_t* data, std::uint32_t height, std::size_t rowBytes, int pixelBytes);

// The pixels of a non-interlaced PNG of 8 or 16 bits per sample in gray, gray and alpha, RGB or
// RGBA, from its image data (the IDAT chunks' contents, joined): exactly what libpng gives without
// transformations. nullopt when the data does not inflate to exactly the rows the header asks for,
// or a row has an unknown filter: libpng then decides what such a file gives.
std::optional<Bitmap> decodePngRows(const PngData& stored, std::uint32_t width, std::uint32_t height);

// The same image data of 8 bits per sample as premultiplied ARGB words, written straight into
// them: the same pixels as decodePngRows() followed by the conversion, without its bitmap.
std::optional<ArgbBitmap> decodePngArgb(const PngData& stored, std::uint32_t width, std::uint32_t height);

}  // namespace platform::image::detail
