#include "region-picker/x11_overlays.hpp"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <X11/extensions/Xrandr.h>
#include <cairo-xlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/x11/screens.hpp"
#include "region-picker/cairo_owned.hpp"
#include "region-picker/linux_wakeup.hpp"
#include "region-picker/painting.hpp"
#include "region-picker/x11_strips.hpp"

namespace regionpicker {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Another client may hold the pointer or the keyboard for a moment (a menu, a key shortcut
// still held down): a grab not had is tried again at the first interval up to the bound, then
// at the second for as long as the run lasts. With neither grab had at the bound, the user
// cannot reach the overlays at all and the run ends as a cancellation.
constexpr milliseconds kGrabRetry{20};
constexpr milliseconds kGrabBound{3000};
constexpr milliseconds kGrabRetryLate{250};

// Another window mapped or raised above the overlays has them raised again at once. A client
// that raises itself back every time would turn that into a storm of restacking: a raise needed
// within a second of the one before waits, twice as long each time (from the first step up to
// the longest), until a quiet second has passed.
constexpr milliseconds kRaiseFirstStep{50};
constexpr milliseconds kRaiseLongestWait{1000};
constexpr milliseconds kRaiseQuiet{1000};

// Images go to the server in strips of about this many bytes: the server reads each request
// whole into a buffer of its own, and a buffer of this size is reused from one request to the
// next where one of many megabytes would be fresh memory every time.
constexpr std::size_t kStripBytes = 256u << 10;

// One monitor's overlay: its window, its frozen image uploaded once (already stretched to the
// monitor) and a back buffer that every paint goes to before it is copied to the window whole.
struct Overlay {
  const platform::x11::Monitor* monitor = nullptr;
  Window window = 0;
  Pixmap frozen = 0;
  Pixmap back = 0;
  CairoSurface frozenSurface;
  CairoSurface backSurface;
};

Button buttonOf(unsigned int button) {
  switch (button) {
    case Button1: return Button::Left;
    case Button3: return Button::Right;
    default: return Button::Other;
  }
}

class X11Overlays final : public Overlays {
 public:
  X11Overlays(Display* display, const platform::x11::Desktop& desktop, const std::vector<FrozenImage>& images,
              const std::string& hint)
      : display_(display), desktop_(desktop), images_(images), hint_(hint), wakeup_(ConnectionNumber(display)) {}
  ~X11Overlays() override;

  void show(void (*mapping)());

  int fd() const override { return wakeup_.fd(); }
  bool buffered() override { return XEventsQueued(display_, QueuedAlready) > 0; }
  void dispatch(const std::function<bool(const Input&)>& onInput) override;
  void repaint(const std::vector<std::optional<platform::Rect>>& selections) override;

 private:
  void createWindow(Overlay& overlay);
  void createPixmaps(Overlay& overlay, const FrozenImage& image);
  bool putsDirectly() const;
  void putFirstLook(const Overlay& overlay, const FrozenImage& image, StripPutter& strips);
  void labelOnWindow(const Overlay& overlay);
  void stretchImage(cairo_surface_t* target, const FrozenImage& image, int width, int height);
  void paint(Overlay& overlay, const std::optional<platform::Rect>& selection);
  void copyToWindow(const Overlay& overlay);
  void grabInput();
  void tryGrabs();
  bool ours(Window window) const;
  bool monitorsChanged();
  bool covered();
  void restack(Clock::time_point now);
  // What is due once the events at hand are handled: grabs tried again, the run given up when
  // no input can reach it, a restack held back; then the wake-up for the next of these.
  bool afterEvents(const std::function<bool(const Input&)>& onInput);
  void armWakeup();
  void finishUploads();

  Display* display_;
  const platform::x11::Desktop& desktop_;
  const std::vector<FrozenImage>& images_;
  const std::string& hint_;
  std::vector<std::size_t> uploadsDue_;  // overlays whose frozen image and back buffer are still to come
  int screen_ = 0;
  Window root_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  Cursor crosshair_ = 0;
  int randrEventBase_ = -1;
  std::vector<Overlay> overlays_;
  Wakeup wakeup_;

  // The grabs: held, or to be tried again at nextGrabTry_ (the keyboard only when the pointer
  // was over a monitor at the start).
  Window pointerWindow_ = 0;
  Window keyWindow_ = 0;
  bool pointerGrabbed_ = false;
  bool keyboardGrabbed_ = false;
  Clock::time_point shownAt_;
  Clock::time_point nextGrabTry_;

  // Restacking: due after another window went above the overlays, held back until
  // lastRaise_ + raiseWait_.
  bool restackDue_ = false;
  Clock::time_point lastRaise_;
  milliseconds raiseWait_{0};
};

// The program never takes its overlays down (the end of the process does); tools that show them
// more than once do.
X11Overlays::~X11Overlays() {
  XUngrabPointer(display_, CurrentTime);
  XUngrabKeyboard(display_, CurrentTime);
  for (Overlay& overlay : overlays_) {
    overlay.backSurface.reset();  // before their pixmaps
    overlay.frozenSurface.reset();
    if (overlay.back != 0) XFreePixmap(display_, overlay.back);  // none when taken down before the uploads
    if (overlay.frozen != 0) XFreePixmap(display_, overlay.frozen);
    XDestroyWindow(display_, overlay.window);
  }
  if (gc_ != nullptr) XFreeGC(display_, gc_);
  if (crosshair_ != 0) XFreeCursor(display_, crosshair_);
  XFlush(display_);
}

void X11Overlays::createWindow(Overlay& overlay) {
  const platform::x11::Monitor& m = *overlay.monitor;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixmap = None;  // no clearing to the background before each paint
  attributes.cursor = crosshair_;
  attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  overlay.window = XCreateWindow(display_, root_, m.x, m.y, static_cast<unsigned>(m.width),
                                 static_cast<unsigned>(m.height), 0, depth_, InputOutput, visual_,
                                 CWOverrideRedirect | CWBackPixmap | CWCursor | CWEventMask, &attributes);
  XStoreName(display_, overlay.window, "region-picker");
  const long pid = getpid();
  XChangeProperty(display_, overlay.window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
}

void X11Overlays::createPixmaps(Overlay& overlay, const FrozenImage& image) {
  const platform::x11::Monitor& m = *overlay.monitor;
  // The frozen image, uploaded once and stretched to the monitor on the way.
  overlay.frozen = XCreatePixmap(display_, root_, static_cast<unsigned>(m.width), static_cast<unsigned>(m.height),
                                 static_cast<unsigned>(depth_));
  overlay.frozenSurface.reset(cairo_xlib_surface_create(display_, overlay.frozen, visual_, m.width, m.height));
  if (image.width == m.width && image.height == m.height && putsDirectly()) {
    putThroughConnection(display_, gc_, overlay.frozen, image.pixels.data(), image.width, image.height, 0,
                         kStripBytes);
  } else {
    stretchImage(overlay.frozenSurface.get(), image, m.width, m.height);
  }

  overlay.back = XCreatePixmap(display_, root_, static_cast<unsigned>(m.width), static_cast<unsigned>(m.height),
                               static_cast<unsigned>(depth_));
  overlay.backSurface.reset(cairo_xlib_surface_create(display_, overlay.back, visual_, m.width, m.height));
}

bool X11Overlays::putsDirectly() const {
  // The pixels are 32-bit words 0xAARRGGBB: they are a ZPixmap of a 24-bit true-colour visual
  // with those masks as they are.
  return depth_ == 24 && visual_->c_class == TrueColor && visual_->red_mask == 0xFF0000 &&
         visual_->green_mask == 0xFF00 && visual_->blue_mask == 0xFF;
}

// Puts the waiting look of a monitor but its label into its window, painted here rather than by
// the server, a strip at a time into one small buffer that stays in the cache: the look reaches
// the screen ahead of the uploads that later paints need, and no memory is spent on a whole
// frame. The surfaces have the layout of the server's (32-bit words, no alpha), so the same
// compositing gives the same pixels. The label is left to the server (labelOnWindow()), which
// draws its edges and glyphs as it does in every later paint.
void X11Overlays::putFirstLook(const Overlay& overlay, const FrozenImage& image, StripPutter& strips) {
  const platform::x11::Monitor& m = *overlay.monitor;
  const int rows = strips.rowsFor(m.width);
  const CairoSurface frozen(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels.data())), CAIRO_FORMAT_RGB24,
      image.width, image.height, image.width * 4));
  for (int y = 0; y < m.height; y += rows) {
    const int height = std::min(rows, m.height - y);
    std::uint32_t* strip = strips.next();
    const CairoSurface target(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(strip),
                                                                  CAIRO_FORMAT_RGB24, m.width, height, m.width * 4));
    {
      const CairoContext cr(cairo_create(target.get()));
      cairo_translate(cr.get(), 0, -y);
      paintOverlay(cr.get(), {frozen.get(), image.width, image.height, m.width, m.height, std::nullopt, &hint_, false});
    }
    cairo_surface_finish(target.get());
    strips.put(overlay.window, m.width, height, y);
  }
}

void X11Overlays::stretchImage(cairo_surface_t* target, const FrozenImage& image, int width, int height) {
  const CairoSurface pixels(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels.data())), CAIRO_FORMAT_ARGB32,
      image.width, image.height, image.width * 4));
  {
    const CairoContext cr(cairo_create(target));
    cairo_scale(cr.get(), static_cast<double>(width) / image.width, static_cast<double>(height) / image.height);
    cairo_set_source_surface(cr.get(), pixels.get(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
  }
  cairo_surface_flush(target);
}

void X11Overlays::labelOnWindow(const Overlay& overlay) {
  const platform::x11::Monitor& m = *overlay.monitor;
  const CairoSurface surface(cairo_xlib_surface_create(display_, overlay.window, visual_, m.width, m.height));
  {
    const CairoContext cr(cairo_create(surface.get()));
    paintLabel(cr.get(), {nullptr, m.width, m.height, m.width, m.height, std::nullopt, &hint_});
  }
  cairo_surface_flush(surface.get());
}

void X11Overlays::paint(Overlay& overlay, const std::optional<platform::Rect>& selection) {
  const platform::x11::Monitor& m = *overlay.monitor;
  {
    const CairoContext cr(cairo_create(overlay.backSurface.get()));
    paintOverlay(cr.get(), {overlay.frozenSurface.get(), m.width, m.height, m.width, m.height, selection, &hint_});
  }
  cairo_surface_flush(overlay.backSurface.get());
}

void X11Overlays::copyToWindow(const Overlay& overlay) {
  const platform::x11::Monitor& m = *overlay.monitor;
  XCopyArea(display_, overlay.back, overlay.window, gc_, 0, 0, static_cast<unsigned>(m.width),
            static_cast<unsigned>(m.height), 0, 0);
}

void X11Overlays::show(void (*mapping)()) {
  const std::vector<FrozenImage>& images = images_;
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
  visual_ = DefaultVisual(display_, screen_);
  depth_ = DefaultDepth(display_, screen_);
  gc_ = XCreateGC(display_, root_, 0, nullptr);
  XSetGraphicsExposures(display_, gc_, False);
  crosshair_ = XCreateFontCursor(display_, XC_crosshair);

  // A change of the monitors ends the run: a mode, an output or a CRTC comes as RandR's notifies;
  // a monitor added or removed (RandR 1.5 monitors) only as a ConfigureNotify of the root window.
  // Other windows mapped or restacked come as its children's MapNotify and ConfigureNotify.
  XSelectInput(display_, root_, StructureNotifyMask | SubstructureNotifyMask);
  int errorBase = 0;
  if (XRRQueryExtension(display_, &randrEventBase_, &errorBase)) {
    XRRSelectInput(display_, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  } else {
    randrEventBase_ = -1;
  }

  overlays_.resize(desktop_.monitors.size());
  for (std::size_t i = 0; i < overlays_.size(); ++i) {
    overlays_[i].monitor = &desktop_.monitors[i];
    createWindow(overlays_[i]);
  }

  // An image of its monitor's size, on a screen that takes the pixels as they are, has its first
  // look put into the window right after the mapping, and its uploads for the later paints
  // follow; any other is stretched and painted by the server before the mapping.
  const bool direct = putsDirectly();
  std::vector<bool> putFirst(overlays_.size());
  for (std::size_t i = 0; i < overlays_.size(); ++i) {
    const platform::x11::Monitor& m = *overlays_[i].monitor;
    putFirst[i] = direct && images[i].width == m.width && images[i].height == m.height;
    if (!putFirst[i]) {
      createPixmaps(overlays_[i], images[i]);
      paint(overlays_[i], std::nullopt);
    }
  }
  if (mapping != nullptr) mapping();
  for (Overlay& overlay : overlays_) XMapRaised(display_, overlay.window);
  // The grabs and the keyboard focus as the windows appear, before the pixels follow.
  grabInput();
  int widest = 0;
  for (const Overlay& overlay : overlays_) widest = std::max(widest, overlay.monitor->width);
  StripPutter strips(display_, gc_, widest, kStripBytes);
  for (std::size_t i = 0; i < overlays_.size(); ++i) {
    if (putFirst[i]) {
      putFirstLook(overlays_[i], images[i], strips);
      labelOnWindow(overlays_[i]);
    } else {
      copyToWindow(overlays_[i]);
    }
  }
  // The uploads wait for the event loop, so that its timers run from the moment the overlays
  // are up; they come before any event is handled.
  for (std::size_t i = 0; i < overlays_.size(); ++i) {
    if (putFirst[i]) uploadsDue_.push_back(i);
  }
  armWakeup();
  XFlush(display_);
}

void X11Overlays::finishUploads() {
  for (std::size_t i : uploadsDue_) {
    createPixmaps(overlays_[i], images_[i]);
    paint(overlays_[i], std::nullopt);
  }
  uploadsDue_.clear();
}

void X11Overlays::grabInput() {
  Window rootReturn = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  std::optional<std::size_t> under;
  if (XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask)) {
    under = monitorAt(desktop_, {static_cast<double>(rootX), static_cast<double>(rootY)});
  }

  // Every press, drag and release reaches one window, in root coordinates, whichever monitor
  // the pointer is over. The keyboard goes to the monitor under the pointer; with the pointer
  // in no monitor, nowhere.
  pointerWindow_ = overlays_[under.value_or(0)].window;
  if (under) {
    keyWindow_ = overlays_[*under].window;
    XSetInputFocus(display_, keyWindow_, RevertToParent, CurrentTime);
  }
  shownAt_ = Clock::now();
  tryGrabs();
}

void X11Overlays::tryGrabs() {
  constexpr unsigned kPointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  if (!pointerGrabbed_) {
    pointerGrabbed_ = XGrabPointer(display_, pointerWindow_, False, kPointerEvents, GrabModeAsync, GrabModeAsync,
                                   None, crosshair_, CurrentTime) == GrabSuccess;
  }
  if (keyWindow_ != 0 && !keyboardGrabbed_) {
    keyboardGrabbed_ = XGrabKeyboard(display_, keyWindow_, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                       GrabSuccess;
  }
  const Clock::time_point now = Clock::now();
  nextGrabTry_ = now + (now - shownAt_ < kGrabBound ? kGrabRetry : kGrabRetryLate);
}

bool X11Overlays::ours(Window window) const {
  return std::any_of(overlays_.begin(), overlays_.end(),
                     [window](const Overlay& overlay) { return overlay.window == window; });
}

bool X11Overlays::monitorsChanged() {
  const std::optional<platform::x11::Desktop> now = platform::x11::readDesktop(display_);
  if (!now || now->monitors.size() != desktop_.monitors.size()) return true;
  for (std::size_t i = 0; i < now->monitors.size(); ++i) {
    const platform::x11::Monitor& a = now->monitors[i];
    const platform::x11::Monitor& b = desktop_.monitors[i];
    if (a.id != b.id || a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height) return true;
  }
  return false;
}

// Whether any window other than ours lies above one of the overlays (the root's children come
// bottom first). One that is not mapped hides nothing, but raising over it costs one restack.
bool X11Overlays::covered() {
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) return false;
  bool above = false;
  bool seenOurs = false;
  for (unsigned int i = 0; i < count && !above; ++i) {
    if (ours(children[i])) {
      seenOurs = true;
    } else {
      above = seenOurs;
    }
  }
  if (children != nullptr) XFree(children);
  return above;
}

void X11Overlays::restack(Clock::time_point now) {
  restackDue_ = false;
  if (!covered()) return;
  const auto sinceLast = now - lastRaise_;
  if (sinceLast < raiseWait_ + kRaiseQuiet) {
    raiseWait_ = std::min(kRaiseLongestWait, std::max(kRaiseFirstStep, raiseWait_ * 2));
  } else {
    raiseWait_ = milliseconds{0};
  }
  lastRaise_ = now;
  for (const Overlay& overlay : overlays_) XRaiseWindow(display_, overlay.window);
  XFlush(display_);
}

bool X11Overlays::afterEvents(const std::function<bool(const Input&)>& onInput) {
  Clock::time_point now = Clock::now();
  const bool grabsMissing = !pointerGrabbed_ || (keyWindow_ != 0 && !keyboardGrabbed_);
  if (grabsMissing && now >= nextGrabTry_) {
    tryGrabs();
    now = Clock::now();
  }
  if (!pointerGrabbed_ && !keyboardGrabbed_ && now - shownAt_ >= kGrabBound) {
    Input input;
    input.kind = Input::Kind::Unreachable;
    if (!onInput(input)) return false;
  }
  if (restackDue_ && now >= lastRaise_ + raiseWait_) restack(now);
  armWakeup();
  return true;
}

void X11Overlays::armWakeup() {
  std::optional<Clock::time_point> next;
  if (!pointerGrabbed_ || (keyWindow_ != 0 && !keyboardGrabbed_)) next = nextGrabTry_;
  if (restackDue_) {
    const Clock::time_point raise = lastRaise_ + raiseWait_;
    next = next ? std::min(*next, raise) : raise;
  }
  if (next) {
    wakeup_.at(*next);
  } else {
    wakeup_.never();
  }
}

void X11Overlays::dispatch(const std::function<bool(const Input&)>& onInput) {
  finishUploads();
  wakeup_.acknowledge();
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    Input input;
    switch (event.type) {
      case ButtonPress:
      case ButtonRelease:
        input.kind = event.type == ButtonPress ? Input::Kind::Press : Input::Kind::Release;
        input.button = buttonOf(event.xbutton.button);
        input.root = {static_cast<double>(event.xbutton.x_root), static_cast<double>(event.xbutton.y_root)};
        break;
      case MotionNotify: {
        // Of motions queued one after another only the latest matters: the drag never lags behind.
        XEvent next;
        while (XEventsQueued(display_, QueuedAfterReading) > 0) {
          XPeekEvent(display_, &next);
          if (next.type != MotionNotify) break;
          XNextEvent(display_, &event);
        }
        input.kind = Input::Kind::Motion;
        input.root = {static_cast<double>(event.xmotion.x_root), static_cast<double>(event.xmotion.y_root)};
        break;
      }
      case KeyPress:
        input.kind = XLookupKeysym(&event.xkey, 0) == XK_Escape ? Input::Kind::Escape : Input::Kind::OtherKey;
        break;
      case Expose:
        for (const Overlay& overlay : overlays_) {
          if (overlay.window == event.xexpose.window && event.xexpose.count == 0) copyToWindow(overlay);
        }
        continue;
      case ConfigureNotify:
        if (event.xconfigure.window == root_) {
          if (!monitorsChanged()) continue;
          input.kind = Input::Kind::ScreensChanged;
          break;
        }
        restackDue_ = restackDue_ || !ours(event.xconfigure.window);
        continue;
      case MapNotify:
        restackDue_ = restackDue_ || !ours(event.xmap.window);
        continue;
      case CirculateNotify:
        restackDue_ = restackDue_ || (event.xcirculate.place == PlaceOnTop && !ours(event.xcirculate.window));
        continue;
      default:
        if (randrEventBase_ >= 0 && (event.type == randrEventBase_ + RRScreenChangeNotify ||
                                     event.type == randrEventBase_ + RRNotify)) {
          input.kind = Input::Kind::ScreensChanged;
          break;
        }
        continue;
    }
    if (!onInput(input)) return;
  }
  afterEvents(onInput);
}

void X11Overlays::repaint(const std::vector<std::optional<platform::Rect>>& selections) {
  finishUploads();
  for (std::size_t i = 0; i < overlays_.size(); ++i) {
    paint(overlays_[i], i < selections.size() ? selections[i] : std::nullopt);
    copyToWindow(overlays_[i]);
  }
  // One repaint in the server at a time: the motions that arrive meanwhile are taken together
  // into the next one, so the selection shown never falls behind the pointer by more than that.
  XSync(display_, False);
}

}  // namespace

std::unique_ptr<Overlays> showX11Overlays(Display* display, const platform::x11::Desktop& desktop,
                                          const std::vector<FrozenImage>& images, const std::string& hint,
                                          void (*mapping)()) {
  auto overlays = std::make_unique<X11Overlays>(display, desktop, images, hint);
  overlays->show(mapping);
  return overlays;
}

}  // namespace regionpicker
