// Orientation and resolution from an EXIF block (first image directory only).

#include <libexif/exif-data.h>

#include <cstring>

#include "platform/image/detail.hpp"

namespace platform::image::detail {
namespace {

// Reads orientation and resolution through libexif, treating an entry of the wrong format or too
// short for one value as absent, so that its default stands. readExif() brings the block into the
// form the loader takes, loads it and looks up each tag with entry(), or with rational() on top of
// it. The entries belong to the ExifData, so they are read before it is released.
const ExifEntry* entry(ExifData* data, ExifTag tag, ExifFormat format) {
  const ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_0], tag);
  if (!e || e->format != format || e->components < 1 || !e->data) return nullptr;
  if (e->size < exif_format_get_size(format)) return nullptr;
  return e;
}

std::optional<double> rational(ExifData* data, ExifTag tag) {
  const ExifEntry* e = entry(data, tag, EXIF_FORMAT_RATIONAL);
  if (!e) return std::nullopt;
  ExifRational r = exif_get_rational(e->data, exif_data_get_byte_order(data));
  // A zero denominator counts as no value, not as infinity.
  if (r.denominator == 0) return std::nullopt;
  return static_cast<double>(r.numerator) / r.denominator;
}

}  // namespace

ExifFacts readExif(const std::uint8_t* data, std::size_t size) {
  ExifFacts facts;
  static const std::uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  // The loader wants the "Exif\0\0" prefix in front of the TIFF header.
  Bytes block;
  if (size >= 6 && std::memcmp(data, kPrefix, 6) == 0) {
    block.assign(data, data + size);
  } else {
    block.assign(kPrefix, kPrefix + 6);
    block.insert(block.end(), data, data + size);
  }
  // The loader takes the size as an unsigned int; a longer block would be cut short by the cast.
  if (block.size() > 0xffffffffu) return facts;

  ExifData* exif = exif_data_new();
  if (!exif) return facts;
  // Read only: no fixing up or adding of entries the standard calls mandatory.
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_option(exif, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
  exif_data_load_data(exif, block.data(), static_cast<unsigned>(block.size()));

  // Entry data stays in the block's own byte order, known only after loading, and each value is
  // read with it.
  ExifByteOrder order = exif_data_get_byte_order(exif);
  if (const ExifEntry* e = entry(exif, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT)) {
    int value = exif_get_short(e->data, order);
    if (value >= 1 && value <= 8) facts.orientation = value;
  }
  int unit = 2;  // inches unless the block says otherwise
  if (const ExifEntry* e = entry(exif, EXIF_TAG_RESOLUTION_UNIT, EXIF_FORMAT_SHORT)) {
    unit = exif_get_short(e->data, order);
  }
  if (unit == 2 || unit == 3) {
    // Unit 3 is per centimetre: 100 becomes 254 per inch. Any unit but 2 and 3 leaves the
    // resolution unset.
    double perInch = unit == 3 ? 2.54 : 1.0;
    std::optional<double> x = rational(exif, EXIF_TAG_X_RESOLUTION);
    std::optional<double> y = rational(exif, EXIF_TAG_Y_RESOLUTION);
    // One recorded axis serves for both. After these two lines both are set or neither is, so
    // testing x alone is enough to read y.
    if (x && !y) y = x;
    if (y && !x) x = y;
    if (x && *x > 0 && *y > 0) {
      facts.dpiX = *x * perInch;
      facts.dpiY = *y * perInch;
    }
  }
  exif_data_unref(exif);
  return facts;
}

}  // namespace platform::image::detail
