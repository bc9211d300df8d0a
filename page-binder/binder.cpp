#include "page-binder/binder.hpp"

#include <cmath>
#include <new>

#include "page-binder/document.hpp"
#include "page-binder/output_file.hpp"
#include "page-binder/picture.hpp"

namespace pagebinder {
namespace {

// A page side in points: positive and finite.
bool usableSide(double points) { return points > 0 && std::isfinite(points); }

}  // namespace

Outcome makeDocument(const std::vector<std::string>& args, const ImageOpener& open) {
  if (args.size() < 2) return Outcome::Usage;
  std::unique_ptr<OutputFile> file = OutputFile::create(args[0]);
  if (!file) return Outcome::CannotCreate;
  FdSink sink(file->fd());
  Document document(sink);
  Workspace workspace;  // kept from page to page

  for (std::size_t i = 1; i < args.size(); ++i) {
    // Everything of one page lives in this scope and is gone before the next page. An image
    // too large for the memory there is has no page either; unwinding removes the temporary file.
    try {
      std::unique_ptr<platform::image::Image> image = open(args[i]);
      if (!image) return Outcome::BadImage;
      const platform::image::Info& info = image->info();
      const double width = info.pointWidth(), height = info.pointHeight();
      if (!usableSide(width) || !usableSide(height)) return Outcome::BadImage;
      std::optional<Picture> picture = makePicture(*image, workspace);
      if (!picture) return Outcome::BadImage;
      document.addPage(width, height, info.orientation, *picture);
    } catch (const std::bad_alloc&) {
      return Outcome::BadImage;
    }
    if (!document.ok()) return Outcome::CannotCreate;
  }
  if (!document.finish() || !file->commit()) return Outcome::CannotCreate;
  return Outcome::Written;
}

std::string_view message(Outcome outcome) {
  switch (outcome) {
    case Outcome::Usage: return "Usage: page-binder <output.pdf> <image1> ...\n";
    case Outcome::CannotCreate: return "Failed to create PDF\n";
    case Outcome::BadImage: return "Could not read an image for PDF export\n";
    case Outcome::Written: break;
  }
  return "";
}

int exitStatus(Outcome outcome) { return outcome == Outcome::Written ? 0 : 1; }

}  // namespace pagebinder
