/*
 * Lays out pages and writes each picture as PDF objects through the writer. Object numbers for the
 * catalog and page tree are reserved at the start, so pages can name their parent before the tree
 * exists. Each addPage writes its images, contents and page object and remembers the page's
 * number; finish then writes the tree from those numbers and closes the file, so it comes last.
 */
#include "page-binder/document.hpp"

#include <cmath>
#include <cstdio>

#include "page-binder/deflate.hpp"

namespace pagebinder {

PageLayout layoutPage(double width, double height, int orientation) {
  PageLayout l;
  const double longest = std::max(width, height);
  // Rounded up to a whole unit so that the longer side fits: 20000 points give unit 2 and a side
  // of 10000.
  if (longest > kMaxPageSide) l.unit = std::ceil(longest / kMaxPageSide);
  const double w = width / l.unit, h = height / l.unit;
  l.width = w;
  l.height = h;
  // Image space: u to the right along a stored row, v up from the last stored row.
  switch (orientation) {
    // {a, b, c, d, e, f} sends (u, v) to (a*u + c*v + e, b*u + d*v + f). In case 6 the stored top
    // left corner (0, 1) lands on (w, h), the top right. The sides are not swapped here, as width
    // and height already describe the shown image.
    case 2: l.matrix = {-w, 0, 0, h, w, 0}; break;    // mirrored left to right
    case 3: l.matrix = {-w, 0, 0, -h, w, h}; break;   // turned half round
    case 4: l.matrix = {w, 0, 0, -h, 0, h}; break;    // mirrored top to bottom
    case 5: l.matrix = {0, -h, -w, 0, w, h}; break;   // transposed
    case 6: l.matrix = {0, -h, w, 0, 0, h}; break;    // turned a quarter clockwise
    case 7: l.matrix = {0, h, w, 0, 0, 0}; break;     // transversed
    case 8: l.matrix = {0, h, -w, 0, w, 0}; break;    // turned a quarter anticlockwise
    default: l.matrix = {w, 0, 0, h, 0, 0}; break;
  }
  return l;
}

Document::Document(Sink& sink) : writer_(sink) {
  catalog_ = writer_.reserve();
  pages_ = writer_.reserve();
  writer_.writeObject(catalog_, "<< /Type /Catalog /Pages " + std::to_string(pages_) + " 0 R >>");
}

// May write a profile object of its own, so writeImage needs the result before it starts the
// image's stream.
std::string Document::colorSpace(const Raster& r) {
  static const char* const device[] = {"", "/DeviceGray", "", "/DeviceRGB", "/DeviceCMYK"};
  std::string base = device[r.components];
  if (!r.icc.empty()) {
    // The key is the whole profile, so pages with identical profiles share one object.
    std::string key(reinterpret_cast<const char*>(r.icc.data()), r.icc.size());
    auto found = profiles_.find(key);
    int number;
    if (found != profiles_.end()) {
      number = found->second;
    } else {
      std::vector<std::uint8_t> packed = zlibCompress(r.icc);
      number = writer_.writeStream("/N " + std::to_string(r.components) + " /Alternate " + base +
                                       " /Filter /FlateDecode",
                                   packed);
      profiles_.emplace(std::move(key), number);
    }
    base = "[/ICCBased " + std::to_string(number) + " 0 R]";
  }
  if (r.palette.empty()) return base;
  static const char hex[] = "0123456789ABCDEF";
  std::string table;
  table.reserve(r.palette.size() * 2);
  for (unsigned char c : r.palette) {
    table += hex[c >> 4];
    table += hex[c & 15];
  }
  const std::size_t entries = r.palette.size() / 3;
  std::string indexed = "[/Indexed ";
  indexed += base;
  indexed += ' ';
  // /Indexed takes the highest index, not the count: a 768-byte palette has 256 entries and gives
  // 255.
  indexed += std::to_string(entries - 1);
  indexed += " <";
  indexed += table;
  indexed += ">]";
  return indexed;
}

int Document::writeImage(const Raster& r, int softMask) {
  std::string entries = "/Type /XObject /Subtype /Image /Width " + std::to_string(r.width) +
                        " /Height " + std::to_string(r.height) + " /ColorSpace " +
                        colorSpace(r) + " /BitsPerComponent " +
                        std::to_string(r.bitsPerComponent) + " " + r.encoding;
  // 0 stands for no mask, as object number 0 is never an ordinary object in a PDF.
  if (softMask) entries += " /SMask " + std::to_string(softMask) + " 0 R";
  return writer_.writeStream(entries, r.data);
}

void Document::addPage(double width, double height, int orientation, const Picture& picture) {
  const PageLayout l = layoutPage(width, height, orientation);
  // The mask goes first because the image's dictionary has to name its object number.
  const int mask = picture.softMask ? writeImage(*picture.softMask, 0) : 0;
  const int image = writeImage(picture.image, mask);

  // The matrix stretches the image's unit square over the page; q and Q keep that change local.
  std::string content = "q";
  for (double v : l.matrix) {
    content += ' ';
    content += pdfNumber(v);
  }
  content += " cm /Im0 Do Q\n";
  const int contents = writer_.writeStream(
      "", std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));

  std::string page = "<< /Type /Page /Parent " + std::to_string(pages_) + " 0 R /MediaBox [0 0 " +
                     pdfNumber(l.width) + " " + pdfNumber(l.height) + "]";
  // Tells readers that a unit is larger than a point, restoring the true size of a scaled-down
  // page.
  if (l.unit != 1) page += " /UserUnit " + pdfNumber(l.unit);
  page += " /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> /Contents " +
          std::to_string(contents) + " 0 R >>";
  // The order of these numbers is the page order in the finished document.
  kids_.push_back(writer_.writeObject(page));
}

bool Document::finish() {
  std::string tree = "<< /Type /Pages /Count " + std::to_string(kids_.size()) + " /Kids [";
  for (std::size_t i = 0; i < kids_.size(); ++i) {
    if (i) tree += ' ';
    tree += std::to_string(kids_[i]);
    tree += " 0 R";
  }
  tree += "] >>";
  // Fills the number reserved in the constructor; the count and the kids are known only now.
  writer_.writeObject(pages_, tree);
  return writer_.finish(catalog_);
}

}  // namespace pagebinder
