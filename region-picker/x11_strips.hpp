#pragma once
// Strips of pixels put into X drawables one after another: through shared memory (MIT-SHM)
// where the server can reach it, a few strips in flight at once, so that neither side copies
// them through the connection; through the connection otherwise. Xlib inside.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace regionpicker {

// Puts `rows` rows of `width` 32-bit pixels (words in this machine's byte order, of the screen's
// default visual and depth) at (0, y) of `target` through the connection, in requests of about
// `requestBytes` (at least a row each); the pixels are sent or copied before it returns.
void putThroughConnection(Display* display, GC gc, Drawable target, const std::uint32_t* pixels, int width,
                          int rows, int y, std::size_t requestBytes);

class StripPutter {
 public:
  // Strips of up to `stripBytes` bytes (at least one row) of 32-bit pixels, for drawables of
  // the screen's default visual and depth, rows up to `maxWidth` pixels.
  StripPutter(Display* display, GC gc, int maxWidth, std::size_t stripBytes);
  ~StripPutter();
  StripPutter(const StripPutter&) = delete;
  StripPutter& operator=(const StripPutter&) = delete;

  // Rows per strip for a drawable `width` pixels wide.
  int rowsFor(int width) const;
  // A strip to paint into, free to be written (the server is done with what it held before):
  // rowsFor(width) rows of `width` words each.
  std::uint32_t* next();
  // Puts the strip last given by next() at (0, y) of `target`: its first `rows` rows.
  void put(Drawable target, int width, int rows, int y);
  // Waits until the server has read every strip put.
  void finish();

 private:
  struct Slot {
    std::uint32_t* pixels;
    XImage* image = nullptr;
  };
  // Whether the server's images of this depth have 32 bits per pixel, the layout of the strips.
  bool wordsPerPixel() const;
  void waitForOldest();

  Display* display_;
  GC gc_;
  Visual* visual_;
  int depth_;
  std::size_t slotWords_;
  XShmSegmentInfo segment_{};
  bool shared_ = false;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> own_;  // the one strip of the connection's way
  std::deque<std::size_t> inFlight_;
  std::size_t current_ = 0;
  int completion_ = 0;
};

}  // namespace regionpicker
