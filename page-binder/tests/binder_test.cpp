// The run's order of events, with images that the test makes up: which images are opened
// when, and what is left at the output path.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "page-binder/binder.hpp"

namespace pagebinder {
namespace {

namespace fs = std::filesystem;

// Runs makeDocument on images made up in memory and checks its outcome, the order in which images
// are opened and what is left in the output folder. The fixture gives each test its own folder and
// an opener that logs a name before it hands out a FakeImage or null, so the log also holds the
// image that stopped the run. The name alone decides how an image behaves: no decoder, a null
// image, an unusable resolution, or an exception. Loops that run makeDocument several times on one
// fixture clear the log where they compare it.
class FakeImage : public platform::image::Image {
 public:
  // Failure comes in two forms, an empty result and an exception; the run has to report both as
  // BadImage.
  enum class Decode { ok, fails, outOfMemory };
  FakeImage(std::uint32_t w, std::uint32_t h, double dpi, Decode decode) : decode_(decode) {
    info_.format = platform::image::Format::Webp;
    info_.pixelWidth = w;
    info_.pixelHeight = h;
    info_.dpiX = info_.dpiY = dpi;
  }
  std::optional<platform::image::Bitmap> decode() const override {
    if (decode_ == Decode::fails) return std::nullopt;
    if (decode_ == Decode::outOfMemory) throw std::bad_alloc();
    platform::image::Bitmap b;
    b.width = info_.pixelWidth;
    b.height = info_.pixelHeight;
    b.channels = 3;
    b.stride = b.width * 3;
    // Rows are packed, so a 4 by 3 image has a stride of 12 and 36 bytes of mid-gray.
    b.pixels.assign(b.stride * b.height, 0x80);
    return b;
  }

 private:
  Decode decode_;
};

class BinderRun : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep folders apart when tests run side by side in several
    // processes.
    dir_ = fs::temp_directory_path() /
           ("binder-test-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Images named "good", "bad" (does not decode), "nan" and "inf" (no valid size), "huge"
  // (memory runs out while decoding) or "missing".
  ImageOpener opener() {
    using D = FakeImage::Decode;
    // The lambda writes to the fixture's log through `this`, so it must not outlive the test.
    return [this](const fs::path& p) -> std::unique_ptr<platform::image::Image> {
      opened.push_back(p.string());
      if (p == "missing") return nullptr;
      if (p == "nan") return std::make_unique<FakeImage>(4, 4, std::nan(""), D::ok);
      // Zero dpi makes the pixels-to-points division infinite, while the image itself would
      // decode.
      if (p == "inf") return std::make_unique<FakeImage>(4, 4, 0.0, D::ok);
      if (p == "huge") return std::make_unique<FakeImage>(4, 4, 72, D::outOfMemory);
      return std::make_unique<FakeImage>(4, 3, 72, p == "bad" ? D::fails : D::ok);
    };
  }
  std::vector<std::string> filesInDir() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  std::vector<std::string> opened;
};

TEST_F(BinderRun, StopsAtTheFirstUnusableImageAndLeavesTheOutputAsItWas) {
  const std::string out = (dir_ / "out.pdf").string();
  struct Case {
    std::vector<std::string> images;
    Outcome outcome;
    // The expected log ends with the image that stopped the run; the "good" one after it must not
    // appear.
    std::vector<std::string> opened;
  } cases[] = {
      {{"good", "good"}, Outcome::Written, {"good", "good"}},
      {{"good", "missing", "good"}, Outcome::BadImage, {"good", "missing"}},
      {{"bad", "good"}, Outcome::BadImage, {"bad"}},
      {{"good", "nan", "good"}, Outcome::BadImage, {"good", "nan"}},
      {{"good", "inf", "good"}, Outcome::BadImage, {"good", "inf"}},
      {{"good", "huge", "good"}, Outcome::BadImage, {"good", "huge"}},
  };
  // Each round first puts "before" back at the output path; the inner scope closes that stream, so
  // the text is on disk before the run starts.
  for (const Case& c : cases) {
    { std::ofstream(out) << "before"; }
    opened.clear();
    std::vector<std::string> args{out};
    args.insert(args.end(), c.images.begin(), c.images.end());
    EXPECT_EQ(makeDocument(args, opener()), c.outcome);
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"out.pdf"});  // no temporary left
    std::ifstream in(out);
    std::string head;
    in >> head;
    EXPECT_EQ(head, c.outcome == Outcome::Written ? "%PDF-1.7" : "before");
  }
}

TEST_F(BinderRun, OpensNoImageWhenTheDocumentCannotBeCreated) {
  fs::create_directory(dir_ / "sub");
  // Four paths that cannot become a file: an existing folder, a file in a folder that does not
  // exist, a path ending in a slash, and an empty one.
  for (std::string out : {(dir_ / "sub").string(), (dir_ / "none" / "x.pdf").string(),
                          (dir_ / "sub").string() + "/", std::string()}) {
    opened.clear();
    EXPECT_EQ(makeDocument({out, "good"}, opener()), Outcome::CannotCreate) << out;
    EXPECT_TRUE(opened.empty()) << out;
  }
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"sub"});
  EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
}

TEST_F(BinderRun, TooFewArgumentsTouchNothing) {
  for (auto args : {std::vector<std::string>{}, {(dir_ / "out.pdf").string()}}) {
    EXPECT_EQ(makeDocument(args, opener()), Outcome::Usage);
  }
  EXPECT_TRUE(opened.empty());
  // An output path without images is still a usage error, and the empty folder shows that not even
  // the output was created.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST(BinderMessages, AreTheFixedLinesAndStatuses) {
  EXPECT_EQ(message(Outcome::Usage), "Usage: page-binder <output.pdf> <image1> ...\n");
  EXPECT_EQ(message(Outcome::CannotCreate), "Failed to create PDF\n");
  EXPECT_EQ(message(Outcome::BadImage), "Could not read an image for PDF export\n");
  EXPECT_EQ(message(Outcome::Written), "");
  for (Outcome o : {Outcome::Usage, Outcome::CannotCreate, Outcome::BadImage}) {
    EXPECT_EQ(exitStatus(o), 1);
  }
  EXPECT_EQ(exitStatus(Outcome::Written), 0);
}

}  // namespace
}  // namespace pagebinder
