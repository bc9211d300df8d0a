#pragma once
// A connection to the Wayland compositor with the globals the helpers use, and its outputs: the
// logical position and size of each in the global layout (xdg-output), its scale and its id
// (platform/wayland/output_id.hpp). This header does not include the Wayland headers; the
// protocol objects are declared opaque here for the files that speak the protocols themselves.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/desktop.hpp"

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_output;
struct xdg_wm_base;
struct wp_viewporter;
struct zxdg_output_manager_v1;

namespace platform::wayland {

struct Output {
  std::uint32_t id = 0;  // outputId(name)
  std::string name;
  int x = 0;  // logical position and size: the global layout, in points
  int y = 0;
  int width = 0;
  int height = 0;
  int pixelWidth = 0;   // the current mode, turned the way the output shows it
  int pixelHeight = 0;
  int integerScale = 1;  // the scale the compositor announces for buffers (wl_output.scale)
  wl_output* handle = nullptr;

  // Device pixels per point: the mode's width over the logical width (fractional scales too).
  double scale() const;
};

class Connection {
 public:
  // Connects to the display that $WAYLAND_DISPLAY names (a name in $XDG_RUNTIME_DIR or an
  // absolute path), binds the globals and reads every output. nullptr when there is no
  // compositor to connect to or it breaks off before the outputs are known.
  static std::unique_ptr<Connection> open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  wl_display* display() const { return display_; }
  wl_compositor* compositor() const { return compositor_; }
  wl_shm* shm() const { return shm_; }
  wl_seat* seat() const { return seat_; }
  xdg_wm_base* wmBase() const { return wmBase_; }
  wp_viewporter* viewporter() const { return viewporter_; }  // null when not offered
  // The seat's capabilities (wl_seat's bits) as announced so far; the seat's own listener is
  // the connection's, which keeps them up to date.
  std::uint32_t seatCapabilities() const { return seatCapabilities_; }
  // Called with the new capabilities each time the seat announces them from here on (devices
  // can come and go at any time: a mouse plugged in, a remote-desktop session's virtual ones); an
  // empty function stops the calls.
  void onSeatCapabilities(std::function<void(std::uint32_t)> handler) { seatHandler_ = std::move(handler); }

  // The outputs as they were when open() returned, in the compositor's order.
  const std::vector<Output>& outputs() const { return outputs_; }
  // The outputs as the monitors of a desktop: position and size in points, the id, and as the
  // main display the output whose top-left corner is the layout's origin (the first output
  // where none is).
  x11::Desktop desktop() const;
  // Whether an output has come, gone or changed its mode, scale, position or size since open();
  // seen as the events are dispatched.
  bool outputsChanged() const { return changed_; }

  struct State;  // the listeners' state

 private:
  Connection() = default;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  xdg_wm_base* wmBase_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  zxdg_output_manager_v1* outputManager_ = nullptr;
  std::vector<Output> outputs_;
  std::unique_ptr<State> state_;
  bool changed_ = false;
  std::uint32_t seatCapabilities_ = 0;
  std::function<void(std::uint32_t)> seatHandler_;
};

// Opens a connection, reads its outputs as a desktop and closes it again; nullopt when no
// compositor answers.
std::optional<x11::Desktop> readDesktop();

}  // namespace platform::wayland
