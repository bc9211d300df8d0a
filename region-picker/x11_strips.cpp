/*
 * Sends rows of 32-bit pixels to a window or pixmap, through shared memory where the server can
 * attach it and as ordinary requests otherwise. A caller sizes its strips with rowsFor(), then
 * pairs each next(), which hands out a buffer to fill, with one put(), which sends it. With shared
 * memory the buffers are used in rotation, and a queue of those still being read by the server
 * makes next() wait when none is free. Without it a single buffer serves for every strip.
 */
#include "region-picker/x11_strips.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>

#include "platform/x11/connection.hpp"

namespace regionpicker {

namespace {

// Strips in flight at once through shared memory: the client paints one while the server copies
// the one before.
constexpr std::size_t kSharedSlots = 3;

}  // namespace

void putThroughConnection(Display* display, GC gc, Drawable target, const std::uint32_t* pixels, int width,
                          int rows, int y, std::size_t requestBytes) {
  const int screen = DefaultScreen(display);
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                               ZPixmap, 0, reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels)),
                               static_cast<unsigned>(width), static_cast<unsigned>(rows), 32, width * 4);
  image->byte_order = LSBFirst;  // the words as this machine stores them; Xlib swaps for the server
  // Whole rows per request: at 1920 pixels wide, 262144 bytes hold 34 rows of 7680 bytes. A row
  // longer than requestBytes still goes, one at a time. The width must be above zero.
  const int step = std::max(1, static_cast<int>(requestBytes / (static_cast<std::size_t>(width) * 4)));
  for (int row = 0; row < rows; row += step) {
    XPutImage(display, target, gc, image, 0, row, 0, y + row, static_cast<unsigned>(width),
              static_cast<unsigned>(std::min(step, rows - row)));
  }
  image->data = nullptr;  // the pixels belong to the caller
  XDestroyImage(image);
}

StripPutter::StripPutter(Display* display, GC gc, int maxWidth, std::size_t stripBytes)
    : display_(display),
      gc_(gc),
      visual_(DefaultVisual(display, DefaultScreen(display))),
      depth_(DefaultDepth(display, DefaultScreen(display))) {
  const std::size_t rowWords = static_cast<std::size_t>(std::max(1, maxWidth));
  // Rounded down to whole rows of the widest strip, but never less than one: 262144 bytes at 1920
  // pixels give 34 rows, 65280 words.
  slotWords_ = std::max(rowWords, stripBytes / 4 / rowWords * rowWords);
  // Shared pixels reach the server as they are: its byte order must be this machine's.
  const bool sameOrder =
      (ImageByteOrder(display_) == LSBFirst) == (std::endian::native == std::endian::little);
  if (sameOrder && XShmQueryExtension(display_) && wordsPerPixel()) {
    segment_.shmid = shmget(IPC_PRIVATE, slotWords_ * 4 * kSharedSlots, IPC_CREAT | 0600);
    if (segment_.shmid >= 0) {
      void* at = shmat(segment_.shmid, nullptr, 0);
      if (at != reinterpret_cast<void*>(-1)) {
        segment_.shmaddr = static_cast<char*>(at);
        segment_.readOnly = True;
        platform::x11::ErrorTrap trap(display_);
        // XShmAttach only queues the request; a server that cannot reach the segment, such as one
        // on another machine, refuses it later with an X error, so the trap is asked too.
        shared_ = XShmAttach(display_, &segment_) && !trap.refused();
        if (!shared_) shmdt(at);
      }
      // Marked for removal now: it goes when both sides have let go, however the process ends.
      shmctl(segment_.shmid, IPC_RMID, nullptr);
    }
  }
  if (shared_) {
    completion_ = XShmGetEventBase(display_) + ShmCompletion;
    for (std::size_t i = 0; i < kSharedSlots; ++i) {
      slots_.push_back({reinterpret_cast<std::uint32_t*>(segment_.shmaddr) + i * slotWords_});
    }
  } else {
    // One buffer is enough here: XPutImage has taken the pixels by the time it returns.
    own_.resize(slotWords_);
    slots_.push_back({own_.data()});
  }
}

// A depth of 24 may be stored in 24 or 32 bits per pixel; a 1x1 image without data shows which the
// server uses.
bool StripPutter::wordsPerPixel() const {
  XShmSegmentInfo none{};
  XImage* probe = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap,
                                  nullptr, &none, 1, 1);
  if (probe == nullptr) return false;
  const bool words = probe->bits_per_pixel == 32;
  XDestroyImage(probe);
  return words;
}

StripPutter::~StripPutter() {
  if (!shared_) return;
  // The server must have read every strip and handled the detach before the memory is unmapped.
  finish();
  XShmDetach(display_, &segment_);
  XSync(display_, False);
  shmdt(segment_.shmaddr);
}

// At least 1 for widths up to the constructor's maxWidth; a caller stepping by 0 rows would never
// advance.
int StripPutter::rowsFor(int width) const {
  return static_cast<int>(slotWords_ / static_cast<std::size_t>(std::max(1, width)));
}

std::uint32_t* StripPutter::next() {
  if (shared_) {
    // With all slots in flight, the oldest is the one the rotation reaches next, which holds only
    // while each next() is followed by a put().
    if (inFlight_.size() == slots_.size()) waitForOldest();
    current_ = (current_ + 1) % slots_.size();
  }
  return slots_[current_].pixels;
}

void StripPutter::put(Drawable target, int width, int rows, int y) {
  Slot& slot = slots_[current_];
  if (shared_) {
    XImage* image = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap,
                                    reinterpret_cast<char*>(slot.pixels), &segment_,
                                    static_cast<unsigned>(width), static_cast<unsigned>(rows));
    image->byte_order = LSBFirst;
    // The final True asks for the completion event that waitForOldest() counts; until it comes the
    // slot must not be written.
    XShmPutImage(display_, target, gc_, image, 0, 0, 0, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(rows), True);
    image->data = nullptr;
    XDestroyImage(image);
    inFlight_.push_back(current_);
    // Sent at once, so that the server copies this strip while the next is painted.
    XFlush(display_);
    return;
  }
  putThroughConnection(display_, gc_, target, slot.pixels, width, rows, y, slotWords_ * 4);
}

void StripPutter::finish() {
  while (!inFlight_.empty()) waitForOldest();
}

void StripPutter::waitForOldest() {
  // Completions come in the order of the puts; other events stay queued, in their order.
  XEvent event;
  // Blocks until a completion arrives, so it must be called only with a put in flight.
  XIfEvent(
      display_, &event,
      [](Display*, XEvent* e, XPointer completion) -> Bool {
        return e->type == *reinterpret_cast<int*>(completion);
      },
      reinterpret_cast<XPointer>(&completion_));
  inFlight_.pop_front();
}

}  // namespace regionpicker
