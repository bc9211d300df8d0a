#include "region-picker/painting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace regionpicker {
namespace {

struct Rgb {
  int r, g, b;
};

// A monitor of 240 x 160 points painted into an image surface, over a frozen image of one colour
// per quadrant (or of one colour throughout).
class Painted {
 public:
  Painted(int frozenWidth, int frozenHeight, std::vector<std::uint32_t> frozenPixels,
          std::optional<platform::Rect> selection, std::string hint = "Drag")
      : pixels_(std::move(frozenPixels)), hint_(std::move(hint)) {
    frozen_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels_.data()),
                                                  CAIRO_FORMAT_ARGB32, frozenWidth, frozenHeight,
                                                  frozenWidth * 4);
    target_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(target_);
    paintOverlay(cr, {frozen_, frozenWidth, frozenHeight, kWidth, kHeight, selection, &hint_});
    cairo_destroy(cr);
    cairo_surface_flush(target_);
  }
  ~Painted() {
    cairo_surface_destroy(target_);
    cairo_surface_destroy(frozen_);
  }

  Rgb at(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(target_);
    std::uint32_t p;
    std::memcpy(&p, data + y * cairo_image_surface_get_stride(target_) + x * 4, 4);
    return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
  }

  static constexpr int kWidth = 240;
  static constexpr int kHeight = 160;

 private:
  std::vector<std::uint32_t> pixels_;
  std::string hint_;
  cairo_surface_t* frozen_;
  cairo_surface_t* target_;
};

constexpr std::uint32_t kFrozen = 0xFFC89664;  // (200, 150, 100)

std::vector<std::uint32_t> plain(int w, int h) { return std::vector<std::uint32_t>(w * h, kFrozen); }

// The colour of (200, 150, 100) under black at `alpha`, as 8-bit compositing gives it.
Rgb veiled(double alpha, Rgb c = {200, 150, 100}) {
  return {int(std::lround(c.r * (1 - alpha))), int(std::lround(c.g * (1 - alpha))),
          int(std::lround(c.b * (1 - alpha)))};
}

void expectNear(Rgb got, Rgb want, const char* what, int tolerance = 1) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

TEST(Painting, WaitingLookIsALightVeilWithTheLabel) {
  Painted p(Painted::kWidth, Painted::kHeight, plain(Painted::kWidth, Painted::kHeight), std::nullopt);
  expectNear(p.at(5, 150), veiled(0.2), "veil, bottom left");
  expectNear(p.at(234, 5), veiled(0.2), "veil, top right");
  // The pill reaches 8 points below the label's lower edge, 72 points below the top: y 72..79.
  expectNear(p.at(120, 78), veiled(0.8, veiled(0.2)), "pill below the text");
  expectNear(p.at(120, 81), veiled(0.2), "veil below the pill");
  // White text inside the pill, above its lower edge.
  int brightest = 0;
  for (int y = 50; y < 72; ++y)
    for (int x = 90; x < 150; ++x) brightest = std::max(brightest, p.at(x, y).r);
  EXPECT_GT(brightest, 230) << "white label";
}

TEST(Painting, EmptyHintStillShowsAPill28Wide) {
  Painted p(Painted::kWidth, Painted::kHeight, plain(Painted::kWidth, Painted::kHeight), std::nullopt, "");
  // Centred: x 106..134.
  expectNear(p.at(120, 76), veiled(0.8, veiled(0.2)), "pill centre");
  expectNear(p.at(107, 70), veiled(0.8, veiled(0.2)), "pill left edge");
  expectNear(p.at(133, 70), veiled(0.8, veiled(0.2)), "pill right edge");
  expectNear(p.at(104, 70), veiled(0.2), "left of the pill");
  expectNear(p.at(136, 70), veiled(0.2), "right of the pill");
  expectNear(p.at(106, 79), veiled(0.2), "rounded corner");
}

// Hints that cannot be shown whole: one line, cut off inside the monitor with room to spare.
TEST(Painting, LabelIsOneLineWithinTheMonitor) {
  std::string lines;
  for (int i = 0; i < 15000; ++i) lines += "line\n";
  std::string marks = "a";
  for (int i = 0; i < 25000; ++i) marks += "\xCC\x81";  // U+0301, combining acute accent
  const std::string wide(5000, 'W');
  for (const std::string& hint : {lines, marks, wide}) {
    Painted p(Painted::kWidth, Painted::kHeight, plain(Painted::kWidth, Painted::kHeight), std::nullopt, hint);
    expectNear(p.at(120, 78), veiled(0.8, veiled(0.2)), "the pill");
    // One line of 14 points with its padding starts below y 40; more lines would reach the top.
    expectNear(p.at(120, 30), veiled(0.2), "above the pill");
    expectNear(p.at(2, 76), veiled(0.2), "the monitor's left edge");
    expectNear(p.at(237, 76), veiled(0.2), "the monitor's right edge");
  }
}

TEST(Painting, LabelTextIsBounded) {
  EXPECT_EQ(labelText("Drag to select", 1920), "Drag to select");
  EXPECT_EQ(labelText("two\nlines\r\n\xE2\x80\xA8" "end", 1920), "two lines   end");
  EXPECT_EQ(labelText(std::string(5000, 'x'), 100), std::string(100, 'x'));
  EXPECT_EQ(labelText(std::string(5000, 'x'), 1), std::string(16, 'x'));
  EXPECT_EQ(labelText("a\xFF" "b", 100), "a\xEF\xBF\xBD" "b");
  std::string stacked = "e";
  for (int i = 0; i < 20; ++i) stacked += "\xCC\x81";
  std::string kept = "e";
  for (int i = 0; i < 8; ++i) kept += "\xCC\x81";
  EXPECT_EQ(labelText(stacked + "f", 1920), kept + "f");
}

TEST(Painting, SelectingLookHasAHoleAndAnOrangeFrame) {
  Painted p(Painted::kWidth, Painted::kHeight, plain(Painted::kWidth, Painted::kHeight),
            platform::Rect{40, 90, 140, 150});
  expectNear(p.at(5, 5), veiled(0.28), "veil outside");
  expectNear(p.at(120, 78), veiled(0.28), "no label");
  expectNear(p.at(90, 120), {200, 150, 100}, "hole shows the frozen image unchanged", 0);
  expectNear(p.at(41, 91), {200, 150, 100}, "just inside the frame", 0);
  // The one-point line is centred on the edge: half of it on the pixels on each side.
  const Rgb orange{255, 149, 0};
  auto half = [](Rgb a, Rgb b) { return Rgb{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2}; };
  expectNear(p.at(40, 120), half(orange, {200, 150, 100}), "frame, inner half", 2);
  expectNear(p.at(39, 120), half(orange, veiled(0.28)), "frame, outer half", 2);
  expectNear(p.at(90, 149), half(orange, {200, 150, 100}), "bottom frame, inner half", 2);
  expectNear(p.at(90, 151), veiled(0.28), "below the frame");
}

TEST(Painting, SelectionReachingPastTheMonitorShowsItsPart) {
  Painted p(Painted::kWidth, Painted::kHeight, plain(Painted::kWidth, Painted::kHeight),
            platform::Rect{-500, 20, 100, 60});
  expectNear(p.at(0, 40), {200, 150, 100}, "hole from the left edge", 0);
  expectNear(p.at(150, 40), veiled(0.28), "veil right of it");
  Painted outside(Painted::kWidth, Painted::kHeight, plain(Painted::kWidth, Painted::kHeight),
                  platform::Rect{-500, 20, -300, 60});
  expectNear(outside.at(0, 40), veiled(0.28), "a selection elsewhere leaves all veiled");
  expectNear(outside.at(120, 78), veiled(0.28), "and no label");
}

TEST(Painting, FrozenImageOfAnotherSizeIsStretched) {
  // 2 x 2: red, green / blue, white; the monitor is 240 x 160 (another aspect ratio).
  Painted p(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}, platform::Rect{0, 0, 240, 160});
  expectNear(p.at(20, 20), {255, 0, 0}, "top left quadrant", 0);
  expectNear(p.at(220, 20), {0, 255, 0}, "top right quadrant", 0);
  expectNear(p.at(20, 140), {0, 0, 255}, "bottom left quadrant", 0);
  expectNear(p.at(220, 140), {255, 255, 255}, "bottom right quadrant", 0);
}

// The one-pass waiting look gives the bytes of paintOverlay()'s without its label, at a scale of 1
// and of 2 (a frozen image of the output's device pixels, as on Wayland): every value of every
// colour sample, and translucent pixels.
TEST(Painting, VeiledImageInOnePassIsTheWaitingLookWithoutItsLabel) {
  constexpr int kSide = 256;
  std::vector<std::uint32_t> frozen(kSide * kSide);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      std::uint32_t a = y < 240 ? 255 : (x * 31 + y) & 255;
      auto premultiplied = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      frozen[y * kSide + x] = a << 24 | premultiplied(x) << 16 | premultiplied(y) << 8 |
                              premultiplied((x * 7 + y * 3) & 255);
    }
  }
  for (const int scale : {1, 2}) {
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(frozen.data()), CAIRO_FORMAT_ARGB32, kSide, kSide, kSide * 4);
    cairo_surface_set_device_scale(source, scale, scale);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide);
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, scale, scale);
    OverlayLook look{source, kSide / scale, kSide / scale, kSide / scale, kSide / scale, std::nullopt, nullptr};
    look.label = false;
    paintOverlay(cr, look);
    cairo_destroy(cr);
    cairo_surface_flush(target);

    std::vector<std::uint32_t> onePass(kSide * kSide);
    // In two calls, so that neither is a whole number of steps of the vector loop.
    paintVeiledImage(frozen.data(), onePass.data(), 5);
    paintVeiledImage(frozen.data() + 5, onePass.data() + 5, onePass.size() - 5);
    const auto* painted = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(target));
    int differing = 0;
    for (std::size_t i = 0; i < onePass.size(); ++i) differing += (painted[i] & 0xFFFFFF) != (onePass[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0) << "scale " << scale;
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
  }
}

}  // namespace
}  // namespace regionpicker
