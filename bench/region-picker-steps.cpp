// Where region-picker's time to overlay goes: each start-up step timed alone on one manifest.
//
// Usage: region-picker-steps MANIFEST RUNS
//   JSON parse of the whole manifest; per monitor (in the order of $DISPLAY's monitors) base64,
//   PNG decoded into the overlay's pixels; the images of all monitors decoded in
//   parallel, as the program does; the first look of each monitor but its label, painted in the
//   client as the program does before mapping; and, on $DISPLAY, showing the overlays (window
//   creation, first paints, mapping, the first looks put into the windows, grabs, and then the
//   uploads of the images and the back buffers that later paints use) up to the server having
//   handled it all. Medians of RUNS runs, in milliseconds.

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image/image.hpp"
#include "platform/x11/screens.hpp"
#include "region-picker/base64.hpp"
#include "region-picker/frozen_image.hpp"
#include "region-picker/manifest.hpp"
#include "region-picker/painting.hpp"
#include "region-picker/x11_overlays.hpp"

namespace {

double median(int runs, const std::function<void()>& step) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: region-picker-steps MANIFEST RUNS\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const int runs = std::atoi(argv[2]);

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const std::optional<platform::x11::Desktop> desktop = platform::x11::readDesktop(display);
  if (!desktop) return 1;

  std::vector<char> bytes(text.size() + 1);
  std::optional<std::vector<regionpicker::FrozenScreen>> manifest;
  std::printf("manifest %.1f MB, %zu monitors\n", text.size() / 1e6, desktop->monitors.size());
  std::printf("  JSON parse              %7.1f ms\n", median(runs, [&] {
                std::memcpy(bytes.data(), text.data(), text.size());
                manifest = regionpicker::decodeManifest(bytes.data(), text.size());
              }));
  if (!manifest) return 1;

  std::vector<regionpicker::MonitorPixels> ids;
  for (const platform::x11::Monitor& m : desktop->monitors) {
    ids.push_back({m.id, m.width, m.height});
    const regionpicker::FrozenScreen* entry = regionpicker::entryFor(*manifest, m.id);
    if (entry == nullptr) return 1;
    std::optional<platform::LargeBuffer<std::uint8_t>> png;
    std::printf("  %-8s base64         %7.1f ms (%.1f MB)\n", m.name.c_str(),
                median(runs, [&] { png = regionpicker::decodeBase64(entry->png); }), entry->png.size() / 1e6);
    std::printf("  %-8s PNG to pixels  %7.1f ms\n", m.name.c_str(), median(runs, [&] {
                  (void)platform::image::Image::fromBytes(*png)->decodeArgbScaled(
                      static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height));
                }));
  }
  std::optional<std::vector<regionpicker::FrozenImage>> images;
  std::printf("  all images, in parallel %7.1f ms\n",
              median(runs, [&] { images = regionpicker::frozenImagesFor(*manifest, ids); }));
  if (!images) return 1;

  for (std::size_t i = 0; i < images->size(); ++i) {
    const platform::x11::Monitor& m = desktop->monitors[i];
    regionpicker::FrozenImage& image = (*images)[i];
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height));
    std::printf("  %-8s first look     %7.1f ms\n", m.name.c_str(), median(runs, [&] {
                  cairo_surface_t* target = cairo_image_surface_create_for_data(
                      reinterpret_cast<unsigned char*>(frame.data()), CAIRO_FORMAT_RGB24, m.width, m.height, m.width * 4);
                  cairo_surface_t* frozen = cairo_image_surface_create_for_data(
                      reinterpret_cast<unsigned char*>(image.pixels.data()), CAIRO_FORMAT_RGB24, image.width,
                      image.height, image.width * 4);
                  cairo_t* cr = cairo_create(target);
                  regionpicker::paintOverlay(cr, {frozen, image.width, image.height, m.width, m.height, std::nullopt,
                                                  nullptr, false});
                  cairo_destroy(cr);
                  cairo_surface_destroy(target);
                  cairo_surface_destroy(frozen);
                }));
  }
  std::printf("  label font warm-up      %7.1f ms (once)\n", median(1, [] { regionpicker::warmUpLabelFont(); }));
  std::unique_ptr<regionpicker::Overlays> overlays;
  std::printf("  show, uploads included  %7.1f ms\n", median(runs, [&] {
                overlays = regionpicker::showX11Overlays(display, *desktop, *images, "Drag to select");
                overlays->dispatch([](const regionpicker::Input&) { return true; });  // the uploads
                XSync(display, False);
                overlays.reset();
                XSync(display, False);
              }));
  const std::vector<std::optional<platform::Rect>> selections(desktop->monitors.size(),
                                                              platform::Rect{100, 100, 900, 700});
  overlays = regionpicker::showX11Overlays(display, *desktop, *images, "Drag to select");
  std::printf("  redraw after a drag     %7.2f ms (all monitors)\n", median(std::max(runs, 50), [&] {
                overlays->repaint(selections);
                XSync(display, False);
              }));
  return 0;
}
