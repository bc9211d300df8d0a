#include "region-picker/wayland_overlays.hpp"

#include <cairo.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "region-picker/linux_shared_memory.hpp"
#include "region-picker/painting.hpp"
#include "platform/wayland/protocols/viewporter.h"
#include "platform/wayland/protocols/xdg-shell.h"

namespace regionpicker {

namespace {

constexpr int kCursorSize = 24;

// One shared-memory buffer of an overlay's size in device pixels, painted through cairo.
struct Buffer {
  wl_buffer* buffer = nullptr;
  std::optional<SharedMemory> memory;  // its file open until the compositor has been given it
  cairo_surface_t* surface = nullptr;
  bool busy = false;  // attached and not yet released by the compositor
};

struct Overlay {
  const platform::wayland::Output* output = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wp_viewport* viewport = nullptr;
  int pixelWidth = 0;  // the buffers' size
  int pixelHeight = 0;
  bool configured = false;
  cairo_surface_t* frozen = nullptr;  // the frozen image at the buffers' size
  platform::LargeBuffer<std::uint32_t> stretched;  // its pixels when the image had another size
  Buffer buffers[2];
  std::unique_ptr<SharedMemoryInAdvance> nextMemory;  // for the next buffer made
  wl_callback* frame = nullptr;  // the compositor has not yet shown the last paint
  bool dirty = false;            // a paint is due once it has
  bool firstLookPainted = false;  // buffers[0] holds the whole waiting look, not yet shown
  bool shown = false;            // a look has been committed
  std::optional<platform::Rect> selection;
};

// The size in device pixels of the buffers of an output's overlay.
void setBufferSize(const platform::wayland::Connection& connection, Overlay& overlay) {
  const platform::wayland::Output& o = *overlay.output;
  if (connection.viewporter() != nullptr) {
    // The buffer in the output's device pixels, shown at its logical size: exact at any scale.
    overlay.pixelWidth = static_cast<int>(std::lround(o.width * o.scale()));
    overlay.pixelHeight = static_cast<int>(std::lround(o.height * o.scale()));
  } else {
    overlay.pixelWidth = o.width * o.integerScale;
    overlay.pixelHeight = o.height * o.integerScale;
  }
}

std::size_t bufferBytes(const Overlay& overlay) {
  return static_cast<std::size_t>(overlay.pixelWidth) * 4 * overlay.pixelHeight;
}

}  // namespace

class WaylandOverlays final : public Overlays {
 public:
  WaylandOverlays(platform::wayland::Connection& connection, const std::string& hint, void (*gone)(),
                  std::function<void()> fontReady)
      : connection_(connection), display_(connection.display()), hint_(hint), gone_(gone),
        fontReady_(std::move(fontReady)) {}
  ~WaylandOverlays() override;

  void create();
  void paintFirstLook(std::size_t output, const FrozenImage& image);
  void show();

  int fd() const override { return wl_display_get_fd(display_); }
  bool buffered() override;
  void dispatch(const std::function<bool(const Input&)>& onInput) override;
  void repaint(const std::vector<std::optional<platform::Rect>>& selections) override;

  // The listeners' entry points.
  void configured(xdg_surface* surface, uint32_t serial);
  void closed() { queue_.push_back({Input::Kind::Escape, {}, Button::Left}); }
  void frameDone(wl_callback* callback);
  void left(wl_surface* surface, wl_output* output);
  void released(wl_buffer* buffer);
  void capabilities(uint32_t caps);
  void pointerEnter(uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
  void pointerMotion(wl_fixed_t x, wl_fixed_t y);
  void pointerButton(uint32_t button, uint32_t state);
  void keymap(uint32_t format, int fd, uint32_t size);
  void key(uint32_t key, uint32_t state);
  void modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);

 private:
  void createSurface(Overlay& overlay);
  void prepareFrozen(Overlay& overlay, const FrozenImage& image);
  void labelsMayBePainted() { std::call_once(fontReadyOnce_, fontReady_); }
  static bool allocate(Overlay& overlay, Buffer& buffer);
  void share(const Overlay& overlay, Buffer& buffer);
  void paintInto(const Overlay& overlay, Buffer& buffer) const;
  void paintLabelInto(const Overlay& overlay, Buffer& buffer) const;
  void compileKeymap();
  void paint(Overlay& overlay);
  void loadCursor();
  void flush() { wl_display_flush(display_); }
  void check(int result) {
    if (result < 0) gone_();
  }

  platform::wayland::Connection& connection_;
  wl_display* display_;
  const std::string& hint_;
  void (*gone_)();
  std::function<void()> fontReady_;
  std::once_flag fontReadyOnce_;
  std::mutex labelLock_;  // the label's font map serves one thread at a time
  std::vector<Overlay> overlays_;
  std::deque<Input> queue_;
  bool changeSeen_ = false;

  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  const Overlay* pointerOn_ = nullptr;  // the overlay whose surface the pointer positions are on
  platform::Point root_;                // the last pointer position, in the layout
  wl_cursor_theme* cursorTheme_ = nullptr;
  wl_cursor_image* cursorImage_ = nullptr;
  wl_surface* cursorSurface_ = nullptr;
  int cursorScale_ = 1;
  bool cursorTried_ = false;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  int keymapFd_ = -1;  // the keymap sent, not yet compiled
  uint32_t keymapSize_ = 0;
  xkb_state* keyState_ = nullptr;
};

namespace {

WaylandOverlays* of(void* data) { return static_cast<WaylandOverlays*>(data); }

const xdg_surface_listener kXdgSurfaceListener = {
    [](void* data, xdg_surface* surface, uint32_t serial) { of(data)->configured(surface, serial); }};
const xdg_toplevel_listener kToplevelListener = {
    [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
    [](void* data, xdg_toplevel*) { of(data)->closed(); },
    [](void*, xdg_toplevel*, int32_t, int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {}};
const wl_surface_listener kSurfaceListener = {
    [](void*, wl_surface*, wl_output*) {},
    [](void* data, wl_surface* surface, wl_output* output) { of(data)->left(surface, output); }};
const wl_callback_listener kFrameListener = {
    [](void* data, wl_callback* callback, uint32_t) { of(data)->frameDone(callback); }};
const wl_buffer_listener kBufferListener = {[](void* data, wl_buffer* buffer) { of(data)->released(buffer); }};
const wl_pointer_listener kPointerListener = {
    [](void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
      of(data)->pointerEnter(serial, surface, x, y);
    },
    [](void*, wl_pointer*, uint32_t, wl_surface*) {},
    [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) { of(data)->pointerMotion(x, y); },
    [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
      of(data)->pointerButton(button, state);
    },
    [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {}};
const wl_keyboard_listener kKeyboardListener = {
    [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) { of(data)->keymap(format, fd, size); },
    [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) { of(data)->key(key, state); },
    [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
      of(data)->modifiers(depressed, latched, locked, group);
    },
    [](void*, wl_keyboard*, int32_t, int32_t) {}};

}  // namespace

WaylandOverlays::~WaylandOverlays() {
  for (Overlay& overlay : overlays_) {
    if (overlay.frame != nullptr) wl_callback_destroy(overlay.frame);
    for (Buffer& buffer : overlay.buffers) {
      if (buffer.surface != nullptr) cairo_surface_destroy(buffer.surface);
      if (buffer.buffer != nullptr) wl_buffer_destroy(buffer.buffer);
    }
    if (overlay.frozen != nullptr) cairo_surface_destroy(overlay.frozen);
    if (overlay.viewport != nullptr) wp_viewport_destroy(overlay.viewport);
    if (overlay.toplevel != nullptr) xdg_toplevel_destroy(overlay.toplevel);
    if (overlay.xdgSurface != nullptr) xdg_surface_destroy(overlay.xdgSurface);
    if (overlay.surface != nullptr) wl_surface_destroy(overlay.surface);
  }
  connection_.onSeatCapabilities({});
  if (pointer_ != nullptr) wl_pointer_release(pointer_);
  if (keyboard_ != nullptr) wl_keyboard_release(keyboard_);
  if (cursorSurface_ != nullptr) wl_surface_destroy(cursorSurface_);
  if (cursorTheme_ != nullptr) wl_cursor_theme_destroy(cursorTheme_);
  if (keyState_ != nullptr) xkb_state_unref(keyState_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (xkb_ != nullptr) xkb_context_unref(xkb_);
  if (keymapFd_ >= 0) close(keymapFd_);
  flush();
}

void WaylandOverlays::createSurface(Overlay& overlay) {
  const platform::wayland::Output& o = *overlay.output;
  overlay.surface = wl_compositor_create_surface(connection_.compositor());
  wl_surface_add_listener(overlay.surface, &kSurfaceListener, this);
  if (connection_.viewporter() != nullptr) {
    overlay.viewport = wp_viewporter_get_viewport(connection_.viewporter(), overlay.surface);
    wp_viewport_set_destination(overlay.viewport, o.width, o.height);
  } else {
    wl_surface_set_buffer_scale(overlay.surface, o.integerScale);
  }
  overlay.xdgSurface = xdg_wm_base_get_xdg_surface(connection_.wmBase(), overlay.surface);
  xdg_surface_add_listener(overlay.xdgSurface, &kXdgSurfaceListener, this);
  overlay.toplevel = xdg_surface_get_toplevel(overlay.xdgSurface);
  xdg_toplevel_add_listener(overlay.toplevel, &kToplevelListener, this);
  xdg_toplevel_set_title(overlay.toplevel, "region-picker");
  xdg_toplevel_set_app_id(overlay.toplevel, "region-picker");
  xdg_toplevel_set_fullscreen(overlay.toplevel, o.handle);
  wl_surface_commit(overlay.surface);
}

// The frozen image at the buffers' size: taken as it is when it has that size, stretched once
// otherwise.
void WaylandOverlays::prepareFrozen(Overlay& overlay, const FrozenImage& image) {
  auto* pixels = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels.data()));
  cairo_surface_t* source =
      cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, image.width, image.height, image.width * 4);
  // The surface says how many of its pixels make a point, so that painting it at the output's
  // scale is a plain copy of its pixels.
  const double scaleX = static_cast<double>(overlay.pixelWidth) / overlay.output->width;
  const double scaleY = static_cast<double>(overlay.pixelHeight) / overlay.output->height;
  if (image.width == overlay.pixelWidth && image.height == overlay.pixelHeight) {
    overlay.frozen = source;
    cairo_surface_set_device_scale(overlay.frozen, scaleX, scaleY);
    return;
  }
  const int w = overlay.pixelWidth, h = overlay.pixelHeight;
  overlay.stretched = platform::LargeBuffer<std::uint32_t>(static_cast<std::size_t>(w) * h);
  overlay.frozen = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(overlay.stretched.data()),
                                                       CAIRO_FORMAT_ARGB32, w, h, w * 4);
  cairo_t* cr = cairo_create(overlay.frozen);
  cairo_scale(cr, static_cast<double>(w) / image.width, static_cast<double>(h) / image.height);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(overlay.frozen);
  cairo_surface_destroy(source);
  cairo_surface_set_device_scale(overlay.frozen, scaleX, scaleY);
}

// The buffer's memory (the one made ready in advance, where there is one) and its cairo surface;
// touches nothing of the connection, so that it can run beside the main thread.
bool WaylandOverlays::allocate(Overlay& overlay, Buffer& buffer) {
  const int stride = overlay.pixelWidth * 4;
  const std::size_t bytes = static_cast<std::size_t>(stride) * overlay.pixelHeight;
  std::unique_ptr<SharedMemoryInAdvance> ready = std::move(overlay.nextMemory);
  if (ready != nullptr && ready->size() == bytes) buffer.memory = ready->take();
  if (!buffer.memory) buffer.memory = SharedMemory::create(bytes);
  if (!buffer.memory) return false;
  buffer.surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(buffer.memory->data()),
                                                       CAIRO_FORMAT_RGB24, overlay.pixelWidth, overlay.pixelHeight,
                                                       stride);
  return true;
}

// The compositor's handle on an allocated buffer.
void WaylandOverlays::share(const Overlay& overlay, Buffer& buffer) {
  wl_shm_pool* pool =
      wl_shm_create_pool(connection_.shm(), buffer.memory->fd(), static_cast<int32_t>(buffer.memory->size()));
  buffer.buffer = wl_shm_pool_create_buffer(pool, 0, overlay.pixelWidth, overlay.pixelHeight,
                                            overlay.pixelWidth * 4, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  buffer.memory->closeFile();
  wl_buffer_add_listener(buffer.buffer, &kBufferListener, this);
}

void WaylandOverlays::paintInto(const Overlay& overlay, Buffer& buffer) const {
  const platform::wayland::Output& o = *overlay.output;
  cairo_t* cr = cairo_create(buffer.surface);
  // User space in the output's points; the device is its pixels.
  cairo_scale(cr, static_cast<double>(overlay.pixelWidth) / o.width, static_cast<double>(overlay.pixelHeight) / o.height);
  paintOverlay(cr, OverlayLook{overlay.frozen, o.width, o.height, o.width, o.height, overlay.selection, &hint_});
  cairo_destroy(cr);
  cairo_surface_flush(buffer.surface);
}

// The label of the waiting look over what the buffer holds.
void WaylandOverlays::paintLabelInto(const Overlay& overlay, Buffer& buffer) const {
  const platform::wayland::Output& o = *overlay.output;
  cairo_t* cr = cairo_create(buffer.surface);
  cairo_scale(cr, static_cast<double>(overlay.pixelWidth) / o.width, static_cast<double>(overlay.pixelHeight) / o.height);
  paintLabel(cr, OverlayLook{overlay.frozen, o.width, o.height, o.width, o.height, std::nullopt, &hint_});
  cairo_destroy(cr);
  cairo_surface_flush(buffer.surface);
}

// The frozen image and the whole waiting look in the overlay's first buffer: the image and the
// veil beside the other outputs', the label one output at a time.
void WaylandOverlays::paintFirstLook(std::size_t output, const FrozenImage& image) {
  if (output >= overlays_.size()) return;
  Overlay& overlay = overlays_[output];
  prepareFrozen(overlay, image);
  Buffer& first = overlay.buffers[0];
  if (!allocate(overlay, first)) return;
  // The image and the veil in one pass (the frozen image has the buffer's size and layout).
  paintVeiledImage(reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(overlay.frozen)),
                   static_cast<std::uint32_t*>(first.memory->data()),
                   static_cast<std::size_t>(overlay.pixelWidth) * overlay.pixelHeight);
  cairo_surface_mark_dirty(first.surface);
  {
    const std::lock_guard<std::mutex> held(labelLock_);
    labelsMayBePainted();
    paintLabelInto(overlay, first);
  }
  overlay.firstLookPainted = true;
}

// Paints the overlay's look into a free buffer and hands it to the compositor; with no buffer
// free, or the last paint not yet shown, the paint waits for the compositor.
void WaylandOverlays::paint(Overlay& overlay) {
  if (!overlay.configured) return;
  if (overlay.frame != nullptr) {
    overlay.dirty = true;
    return;
  }
  Buffer* free = nullptr;
  for (Buffer& buffer : overlay.buffers) {
    if (buffer.busy) continue;
    if (buffer.buffer == nullptr) {
      if (!allocate(overlay, buffer)) continue;
      share(overlay, buffer);
    }
    free = &buffer;
    break;
  }
  if (free == nullptr) {
    overlay.dirty = true;
    return;
  }
  overlay.dirty = false;
  const bool painted = overlay.firstLookPainted && free == &overlay.buffers[0] && !overlay.selection;
  if (!painted) paintInto(overlay, *free);
  overlay.firstLookPainted = false;

  wl_surface_attach(overlay.surface, free->buffer, 0, 0);
  wl_surface_damage_buffer(overlay.surface, 0, 0, overlay.pixelWidth, overlay.pixelHeight);
  overlay.frame = wl_surface_frame(overlay.surface);
  wl_callback_add_listener(overlay.frame, &kFrameListener, this);
  wl_surface_commit(overlay.surface);
  free->busy = true;
  overlay.shown = true;
}

void WaylandOverlays::configured(xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  for (Overlay& overlay : overlays_) {
    if (overlay.xdgSurface != surface) continue;
    overlay.configured = true;
    // Every configure is answered by a commit. The look does not depend on what the configure
    // says (the overlay always covers its output), so once one is shown it stays.
    if (overlay.shown) {
      wl_surface_commit(overlay.surface);
    } else if (overlay.frame == nullptr) {
      paint(overlay);
    } else {
      overlay.dirty = true;
    }
  }
}

// An overlay taken off its own output (the output disabled, or gone from the layout while its
// global stays) ends the run as any other change of the outputs does.
void WaylandOverlays::left(wl_surface* surface, wl_output* output) {
  for (const Overlay& overlay : overlays_) {
    if (overlay.surface == surface && overlay.output->handle == output) {
      queue_.push_back({Input::Kind::ScreensChanged, {}, Button::Left});
    }
  }
}

void WaylandOverlays::frameDone(wl_callback* callback) {
  for (Overlay& overlay : overlays_) {
    if (overlay.frame != callback) continue;
    wl_callback_destroy(callback);
    overlay.frame = nullptr;
    if (overlay.dirty) paint(overlay);
    return;
  }
}

void WaylandOverlays::released(wl_buffer* released) {
  for (Overlay& overlay : overlays_) {
    for (Buffer& buffer : overlay.buffers) {
      if (buffer.buffer != released) continue;
      buffer.busy = false;
      if (overlay.dirty && overlay.frame == nullptr) paint(overlay);
      return;
    }
  }
}

void WaylandOverlays::loadCursor() {
  cursorTried_ = true;
  for (const Overlay& overlay : overlays_) cursorScale_ = std::max(cursorScale_, overlay.output->integerScale);
  cursorTheme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), kCursorSize * cursorScale_, connection_.shm());
  if (cursorTheme_ == nullptr) return;
  wl_cursor* cursor = wl_cursor_theme_get_cursor(cursorTheme_, "crosshair");
  if (cursor == nullptr) cursor = wl_cursor_theme_get_cursor(cursorTheme_, "cross");
  if (cursor == nullptr || cursor->image_count == 0) return;
  cursorImage_ = cursor->images[0];
  cursorSurface_ = wl_compositor_create_surface(connection_.compositor());
  wl_surface_set_buffer_scale(cursorSurface_, cursorScale_);
  wl_surface_attach(cursorSurface_, wl_cursor_image_get_buffer(cursorImage_), 0, 0);
  wl_surface_damage(cursorSurface_, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(cursorSurface_);
}

// Called at the start and whenever the seat's devices change: a pointer or keyboard that comes
// later is taken as it comes, and one that goes is released (a new one is asked for if it returns).
void WaylandOverlays::capabilities(uint32_t caps) {
  if ((caps & WL_SEAT_CAPABILITY_POINTER) != 0 && pointer_ == nullptr) {
    pointer_ = wl_seat_get_pointer(connection_.seat());
    wl_pointer_add_listener(pointer_, &kPointerListener, this);
  } else if ((caps & WL_SEAT_CAPABILITY_POINTER) == 0 && pointer_ != nullptr) {
    wl_pointer_release(pointer_);
    pointer_ = nullptr;
    pointerOn_ = nullptr;
  }
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && keyboard_ == nullptr) {
    keyboard_ = wl_seat_get_keyboard(connection_.seat());
    wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
  } else if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) == 0 && keyboard_ != nullptr) {
    wl_keyboard_release(keyboard_);
    keyboard_ = nullptr;
  }
}

void WaylandOverlays::pointerEnter(uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  pointerOn_ = nullptr;
  for (const Overlay& overlay : overlays_) {
    if (overlay.surface == surface) pointerOn_ = &overlay;
  }
  // The theme is read at the first entry, not before the first looks: reading it takes a while.
  if (!cursorTried_) loadCursor();
  if (cursorSurface_ != nullptr) {
    wl_pointer_set_cursor(pointer_, serial, cursorSurface_, static_cast<int32_t>(cursorImage_->hotspot_x) / cursorScale_,
                          static_cast<int32_t>(cursorImage_->hotspot_y) / cursorScale_);
  }
  pointerMotion(x, y);
}

// Surface positions are in the output's points from its top-left corner; while a button is held
// the compositor keeps sending them relative to the surface pressed, beyond its edges too, so a
// drag over to another output stays one selection.
void WaylandOverlays::pointerMotion(wl_fixed_t x, wl_fixed_t y) {
  if (pointerOn_ == nullptr) return;
  root_ = {pointerOn_->output->x + wl_fixed_to_double(x), pointerOn_->output->y + wl_fixed_to_double(y)};
  if (!queue_.empty() && queue_.back().kind == Input::Kind::Motion) {
    queue_.back().root = root_;  // motions not yet handled are taken together
  } else {
    queue_.push_back({Input::Kind::Motion, root_, Button::Left});
  }
}

void WaylandOverlays::pointerButton(uint32_t button, uint32_t state) {
  if (pointerOn_ == nullptr) return;
  const Button which = button == BTN_LEFT ? Button::Left : button == BTN_RIGHT ? Button::Right : Button::Other;
  const Input::Kind kind = state == WL_POINTER_BUTTON_STATE_PRESSED ? Input::Kind::Press : Input::Kind::Release;
  queue_.push_back({kind, root_, which});
}

// The keymap is compiled once the overlays are shown (it takes longer than painting a label), or at
// the first key before.
void WaylandOverlays::keymap(uint32_t format, int fd, uint32_t size) {
  if (keymapFd_ >= 0) close(keymapFd_);
  keymapFd_ = -1;
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  keymapFd_ = fd;
  keymapSize_ = size;
}

void WaylandOverlays::compileKeymap() {
  if (keymapFd_ < 0) return;
  const uint32_t size = keymapSize_;
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, keymapFd_, 0);
  close(keymapFd_);
  keymapFd_ = -1;
  if (text == MAP_FAILED) return;
  if (xkb_ == nullptr) xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = xkb_ == nullptr ? nullptr
                                       : xkb_keymap_new_from_buffer(xkb_, static_cast<const char*>(text), size - 1,
                                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (keymap == nullptr) return;
  if (keyState_ != nullptr) xkb_state_unref(keyState_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  keyState_ = xkb_state_new(keymap_);
}

void WaylandOverlays::key(uint32_t key, uint32_t state) {
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
  compileKeymap();
  // Without a keymap the key codes are the kernel's: Escape is KEY_ESC.
  const bool escape = keyState_ != nullptr ? xkb_state_key_get_one_sym(keyState_, key + 8) == XKB_KEY_Escape
                                           : key == KEY_ESC;
  queue_.push_back({escape ? Input::Kind::Escape : Input::Kind::OtherKey, {}, Button::Left});
}

void WaylandOverlays::modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
  if (keyState_ != nullptr) xkb_state_update_mask(keyState_, depressed, latched, locked, 0, 0, group);
}

// The windows asked for, unmapped until a buffer is attached, and each first buffer's memory made
// ready on a thread of its own.
void WaylandOverlays::create() {
  const std::vector<platform::wayland::Output>& outputs = connection_.outputs();
  overlays_.resize(outputs.size());
  for (Overlay& overlay : overlays_) {
    overlay.output = &outputs[&overlay - overlays_.data()];
    setBufferSize(connection_, overlay);
    overlay.nextMemory = std::make_unique<SharedMemoryInAdvance>(bufferBytes(overlay));
    createSurface(overlay);
  }
  if (connection_.seat() != nullptr) {
    capabilities(connection_.seatCapabilities());
    connection_.onSeatCapabilities([this](uint32_t caps) { capabilities(caps); });
  }
  flush();
}

void WaylandOverlays::show() {
  labelsMayBePainted();  // every later label is painted here
  for (Overlay& overlay : overlays_) {
    if (overlay.buffers[0].memory && overlay.buffers[0].memory->fd() >= 0) share(overlay, overlay.buffers[0]);
  }
  // Each overlay is shown as its first configure arrives.
  auto allConfigured = [&] {
    for (const Overlay& overlay : overlays_) {
      if (!overlay.configured) return false;
    }
    return true;
  };
  while (!allConfigured()) check(wl_display_dispatch(display_));
  flush();
  compileKeymap();
  // The second buffers, wanted at the first press, made ready while the user looks.
  for (Overlay& overlay : overlays_) {
    if (overlay.nextMemory == nullptr && overlay.buffers[1].buffer == nullptr) {
      overlay.nextMemory = std::make_unique<SharedMemoryInAdvance>(bufferBytes(overlay));
    }
  }
}

bool WaylandOverlays::buffered() {
  flush();
  if (!queue_.empty()) return true;
  if (wl_display_prepare_read(display_) != 0) return true;  // events already read, not yet dispatched
  wl_display_cancel_read(display_);
  return false;
}

void WaylandOverlays::dispatch(const std::function<bool(const Input&)>& onInput) {
  if (wl_display_prepare_read(display_) == 0) {
    pollfd ready{fd(), POLLIN, 0};
    if (poll(&ready, 1, 0) > 0) {
      check(wl_display_read_events(display_));
    } else {
      wl_display_cancel_read(display_);
    }
  }
  check(wl_display_dispatch_pending(display_));
  if (connection_.outputsChanged() && !changeSeen_) {
    changeSeen_ = true;
    queue_.push_back({Input::Kind::ScreensChanged, {}, Button::Left});
  }
  while (!queue_.empty()) {
    const Input input = queue_.front();
    queue_.pop_front();
    if (!onInput(input)) break;
  }
  flush();
}

void WaylandOverlays::repaint(const std::vector<std::optional<platform::Rect>>& selections) {
  for (std::size_t i = 0; i < overlays_.size(); ++i) {
    overlays_[i].selection = i < selections.size() ? selections[i] : std::nullopt;
    paint(overlays_[i]);
  }
  flush();
}

PendingWaylandOverlays::PendingWaylandOverlays(platform::wayland::Connection& connection, const std::string& hint,
                                               void (*gone)(), std::function<void()> fontReady)
    : overlays_(std::make_unique<WaylandOverlays>(connection, hint, gone, std::move(fontReady))) {
  overlays_->create();
}

PendingWaylandOverlays::~PendingWaylandOverlays() = default;

void PendingWaylandOverlays::paintFirstLook(std::size_t output, const FrozenImage& image) {
  overlays_->paintFirstLook(output, image);
}

std::unique_ptr<Overlays> PendingWaylandOverlays::show() {
  overlays_->show();
  return std::move(overlays_);
}

}  // namespace regionpicker
