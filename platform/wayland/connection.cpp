/*
 * Connects to the Wayland compositor, binds the globals it offers and turns what it tells of its
 * outputs into a list of monitors. Events arrive through C listeners, which collect them in one
 * OutputState per output. Connection::open() makes three roundtrips, copies the collected states
 * into outputs_ and then marks the state as settled. From then on events do not alter outputs_;
 * they only raise changed_ when an output comes, goes or differs from its copy.
 */
#include "platform/wayland/connection.hpp"

#include <wayland-client.h>

#include <cmath>
#include <cstring>

#include "platform/wayland/output_id.hpp"
#include "platform/wayland/protocols/viewporter.h"
#include "platform/wayland/protocols/xdg-output-unstable-v1.h"
#include "platform/wayland/protocols/xdg-shell.h"

namespace platform::wayland {

namespace {

// What the compositor has told of one output so far.
struct OutputState {
  Connection::State* owner = nullptr;
  std::uint32_t global = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  std::string name;
  int geometryX = 0, geometryY = 0;
  int transform = WL_OUTPUT_TRANSFORM_NORMAL;
  int modeWidth = 0, modeHeight = 0;
  int scale = 1;
  bool haveLogicalPosition = false, haveLogicalSize = false;
  int logicalX = 0, logicalY = 0, logicalWidth = 0, logicalHeight = 0;

  // Combines the events so far into one Output, preferring the logical position and size of
  // xdg-output. Without them the size is the turned mode divided by the integer scale: a 3840x2160
  // mode turned by 90 degrees at scale 2 gives 2160x3840 pixels and a size of 1080x1920.
  Output snapshot() const {
    Output o;
    o.name = name;
    o.id = outputId(name);
    const bool turned = transform == WL_OUTPUT_TRANSFORM_90 || transform == WL_OUTPUT_TRANSFORM_270 ||
                        transform == WL_OUTPUT_TRANSFORM_FLIPPED_90 || transform == WL_OUTPUT_TRANSFORM_FLIPPED_270;
    o.pixelWidth = turned ? modeHeight : modeWidth;
    o.pixelHeight = turned ? modeWidth : modeHeight;
    // Kept at 1 or more, since the fallback size below divides by it.
    o.integerScale = scale > 0 ? scale : 1;
    o.x = haveLogicalPosition ? logicalX : geometryX;
    o.y = haveLogicalPosition ? logicalY : geometryY;
    o.width = haveLogicalSize ? logicalWidth : o.pixelWidth / o.integerScale;
    o.height = haveLogicalSize ? logicalHeight : o.pixelHeight / o.integerScale;
    o.handle = output;
    return o;
  }
};

// Leaves out the handle, by which the caller has already matched the two, and the id, which
// snapshot() derives from the name.
bool sameLayout(const Output& a, const Output& b) {
  return a.name == b.name && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight && a.integerScale == b.integerScale;
}

}  // namespace

// The listeners' side of a Connection. Its address is handed to libwayland as listener data, so it
// has to stay in place as long as the registry and the seat exist.
struct Connection::State {
  Connection* connection = nullptr;
  std::vector<std::unique_ptr<OutputState>> outputs;
  bool settled = false;  // the outputs have been read; any change from here on is a change

  void outputDone(OutputState& output);
  void bindXdgOutput(OutputState& output);
  void global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  void globalRemove(uint32_t name);
  void seatCapabilities(uint32_t caps) {
    // Stored before the handler runs, and kept even when no handler is set.
    connection->seatCapabilities_ = caps;
    if (connection->seatHandler_) connection->seatHandler_(caps);
  }
};

namespace {

void onGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                const char*, int32_t transform) {
  auto* o = static_cast<OutputState*>(data);
  o->geometryX = x;
  o->geometryY = y;
  o->transform = transform;
}
void onMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  auto* o = static_cast<OutputState*>(data);
  // Modes that are merely available are skipped, or the last one announced would replace the size
  // in use.
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  o->modeWidth = width;
  o->modeHeight = height;
}
void onOutputDone(void* data, wl_output*) {
  auto* o = static_cast<OutputState*>(data);
  o->owner->outputDone(*o);
}
void onScale(void* data, wl_output*, int32_t factor) { static_cast<OutputState*>(data)->scale = factor; }
void onName(void* data, wl_output*, const char* name) {
  auto* o = static_cast<OutputState*>(data);
  // Fills in a name only where there is none yet, whereas onXdgName() overwrites, so the result
  // does not depend on which event comes first.
  if (o->name.empty()) o->name = name;  // xdg-output's name, where given, is the same
}
void onDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {onGeometry, onMode, onOutputDone, onScale, onName, onDescription};

void onLogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  auto* o = static_cast<OutputState*>(data);
  o->logicalX = x;
  o->logicalY = y;
  o->haveLogicalPosition = true;
}
void onLogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  auto* o = static_cast<OutputState*>(data);
  o->logicalWidth = width;
  o->logicalHeight = height;
  o->haveLogicalSize = true;
}
void onXdgDone(void* data, zxdg_output_v1*) {
  auto* o = static_cast<OutputState*>(data);
  o->owner->outputDone(*o);
}
void onXdgName(void* data, zxdg_output_v1*, const char* name) { static_cast<OutputState*>(data)->name = name; }
void onXdgDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kXdgOutputListener = {onLogicalPosition, onLogicalSize, onXdgDone, onXdgName,
                                                    onXdgDescription};

// The pong must carry the serial of the ping, or the compositor may take the program for
// unresponsive.
void onPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {onPing};

const wl_seat_listener kSeatListener = {
    [](void* data, wl_seat*, uint32_t caps) { static_cast<Connection::State*>(data)->seatCapabilities(caps); },
    [](void*, wl_seat*, const char*) {}};

template <typename T>
T* bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t wanted) {
  // Asking for a higher version than the compositor offers is a protocol error that ends the
  // connection, hence the smaller of the two. With 3 offered and 4 wanted, version 3 is bound.
  return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
void onGlobalRemove(void* data, wl_registry*, uint32_t name);
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

}  // namespace

// Runs at the end of a batch of events, when the output's values belong together. Before the state
// is settled nothing is compared, as outputs_ is not filled yet. An output that open() left out
// for having no size is not found here, so its next batch counts as a change.
void Connection::State::outputDone(OutputState& output) {
  if (!settled) return;
  const Output now = output.snapshot();
  bool known = false;
  for (const Output& before : connection->outputs_) {
    if (before.handle == output.output) {
      known = true;
      if (!sameLayout(before, now)) connection->changed_ = true;
    }
  }
  if (!known) connection->changed_ = true;
}

// The manager and the outputs may be announced in either order, so this is called both for a new
// output and, once the manager is bound, for the outputs already there. The check on xdgOutput
// keeps an output from getting a second one.
void Connection::State::bindXdgOutput(OutputState& output) {
  if (connection->outputManager_ == nullptr || output.xdgOutput != nullptr) return;
  output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(connection->outputManager_, output.output);
  zxdg_output_v1_add_listener(output.xdgOutput, &kXdgOutputListener, &output);
}

namespace {

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  static_cast<Connection::State*>(data)->global(registry, name, interface, version);
}

void onGlobalRemove(void* data, wl_registry*, uint32_t name) {
  static_cast<Connection::State*>(data)->globalRemove(name);
}

}  // namespace

// Picks globals by interface name and ignores the rest. The last argument of each bind() is the
// highest version wanted.
void Connection::State::global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  State* state = this;
  Connection& c = *connection;
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    // Held by pointer because the listener keeps the raw address, which must stay valid when the
    // vector grows.
    auto output = std::make_unique<OutputState>();
    output->owner = state;
    output->global = name;
    output->output = bind<wl_output>(registry, name, &wl_output_interface, version, 4);
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    state->bindXdgOutput(*output);
    state->outputs.push_back(std::move(output));
    if (state->settled) c.changed_ = true;  // an output plugged in while running
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    c.outputManager_ = bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, 3);
    for (auto& output : state->outputs) state->bindXdgOutput(*output);
  } else if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    c.compositor_ = bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    c.shm_ = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && c.seat_ == nullptr) {
    // The first seat announced is the one used; further seats match no branch and are passed over.
    c.seat_ = bind<wl_seat>(registry, name, &wl_seat_interface, version, 5);
    wl_seat_add_listener(c.seat_, &kSeatListener, this);
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    c.wmBase_ = bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 2);
    xdg_wm_base_add_listener(c.wmBase_, &kWmBaseListener, nullptr);
  } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
    c.viewporter_ = bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
  }
}

// Here `name` is the registry's number for the global, not the output's name. The entry stays in
// the list until the destructor, so handles already copied into outputs_ still refer to an
// existing proxy.
void Connection::State::globalRemove(uint32_t name) {
  for (const auto& output : outputs) {
    if (output->global == name) connection->changed_ = true;  // an output unplugged
  }
}

// The ratio can be fractional where integerScale cannot: 3840 pixels over a width of 2560 give
// 1.5. Without usable widths the integer scale stands in.
double Output::scale() const {
  if (width <= 0 || pixelWidth <= 0) return integerScale;
  return static_cast<double>(pixelWidth) / width;
}

// Returns null when there is no compositor to connect to or a roundtrip fails.
std::unique_ptr<Connection> Connection::open() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return nullptr;
  std::unique_ptr<Connection> c(new Connection());
  c->display_ = display;
  // Set up before the first possible early return, because the destructor uses state_ and
  // registry_ without checking them.
  c->state_ = std::make_unique<State>();
  c->state_->connection = c.get();
  c->registry_ = wl_display_get_registry(display);
  wl_registry_add_listener(c->registry_, &kRegistryListener, c->state_.get());
  // The globals, then the outputs' first events, then those of the xdg-outputs bound late.
  for (int i = 0; i < 3; ++i) {
    if (wl_display_roundtrip(display) < 0) return nullptr;
  }
  for (const auto& output : c->state_->outputs) {
    const Output o = output->snapshot();
    if (o.width > 0 && o.height > 0) c->outputs_.push_back(o);  // one that shows nothing is no monitor
  }
  // Set only after outputs_ is filled; any earlier and the first events of the outputs would count
  // as changes.
  c->state_->settled = true;
  return c;
}

// Objects go before what they came from: an xdg-output before its wl_output and its manager, and
// the display last, since every proxy here belongs to it.
Connection::~Connection() {
  for (const auto& output : state_->outputs) {
    if (output->xdgOutput != nullptr) zxdg_output_v1_destroy(output->xdgOutput);
    wl_output_destroy(output->output);
  }
  if (outputManager_ != nullptr) zxdg_output_manager_v1_destroy(outputManager_);
  if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
  if (wmBase_ != nullptr) xdg_wm_base_destroy(wmBase_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
  wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

x11::Desktop Connection::desktop() const {
  x11::Desktop desktop;
  bool haveMain = false;
  for (const Output& o : outputs_) {
    x11::Monitor monitor;
    monitor.id = o.id;
    monitor.name = o.name;
    monitor.x = o.x;
    monitor.y = o.y;
    monitor.width = o.width;
    monitor.height = o.height;
    // At most one monitor becomes primary, the first one at 0,0. Of two mirrored outputs there,
    // the second does not; with no output at 0,0, none does.
    monitor.primary = !haveMain && o.x == 0 && o.y == 0;
    haveMain = haveMain || monitor.primary;
    desktop.monitors.push_back(std::move(monitor));
  }
  return desktop;
}

// Opens a connection for this one reading and closes it on return. No value means the connection
// failed, while a compositor without usable outputs gives a desktop with no monitors.
std::optional<x11::Desktop> readDesktop() {
  const std::unique_ptr<Connection> connection = Connection::open();
  if (connection == nullptr) return std::nullopt;
  return connection->desktop();
}

}  // namespace platform::wayland
