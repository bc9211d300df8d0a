#pragma once
// The document: one page per picture, each page as large as its image in points, written
// object by object as pages come; the page tree, the cross-reference table and the trailer
// close the file.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "page-binder/pdf_writer.hpp"
#include "page-binder/picture.hpp"

namespace pagebinder {

// The largest page side many readers take, in units of the page's user space.
constexpr double kMaxPageSide = 14400;

// How a page is laid out: its media box in user-space units, the size of one unit in points
// (more than 1 only for pages beyond kMaxPageSide) and the matrix that draws the image.
struct PageLayout {
  double unit = 1;
  double width = 0;   // media box, in units
  double height = 0;
  std::array<double, 6> matrix{};  // maps the image's unit square onto the media box
};

// `width` and `height` are the page size in points as the image is shown; `orientation`
// the EXIF orientation (1 to 8) that turns the stored image into the shown one.
PageLayout layoutPage(double width, double height, int orientation);

class Document {
 public:
  explicit Document(Sink& sink);
  void addPage(double width, double height, int orientation, const Picture& picture);
  // Writes the page tree and the file's end; true when the whole file was written.
  bool finish();
  bool ok() const { return writer_.ok(); }

 private:
  int writeImage(const Raster& raster, int softMask);
  std::string colorSpace(const Raster& raster);

  PdfWriter writer_;
  int catalog_ = 0;
  int pages_ = 0;
  std::vector<int> kids_;
  std::unordered_map<std::string, int> profiles_;  // ICC profile bytes -> its object
};

}  // namespace pagebinder
