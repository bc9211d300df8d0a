#include "record_monitor.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/x11/screens.hpp"

namespace clickwatch {

namespace {

// Xlib reports protocol errors through a process-wide handler; it only counts them here.
int protocolErrors = 0;
int countError(Display*, XErrorEvent*) {
  ++protocolErrors;
  return 0;
}

// Xlib's default handler for a lost connection writes on standard error and exits, and Xlib
// exits anyway once a handler returns: this one never returns and decides the ending itself.
void (*whenLost)() = nullptr;
int onConnectionLost(Display*) {
  if (whenLost != nullptr) whenLost();
  _exit(1);
}

constexpr int startTimeoutMs = 5000;

std::int16_t swapped(std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
}

class RecordMonitor final : public PressSource {
 public:
  RecordMonitor(Display* control, Display* data) : control_(control), data_(data) {}

  // A monitor that has started lives as long as the process and is never taken down: the data
  // connection answers nothing until its recording ends. One that failed to start is closed.
  ~RecordMonitor() override {
    if (enabled_) return;
    XCloseDisplay(data_);
    XCloseDisplay(control_);
  }

  bool start() {
    // Asked plainly first: the extension's own query writes on standard error when it is missing.
    int opcode = 0, event = 0, error = 0, major = 0, minor = 0;
    if (!XQueryExtension(control_, "RECORD", &opcode, &event, &error)) return false;
    if (!XRecordQueryVersion(control_, &major, &minor)) return false;

    XRecordRange* range = XRecordAllocRange();
    if (range == nullptr) return false;
    range->device_events.first = ButtonPress;
    range->device_events.last = ButtonPress;
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(control_, False);
    if (context_ == 0 || protocolErrors != 0) return false;

    if (!XRecordEnableContextAsync(data_, context_, &RecordMonitor::intercept,
                                   reinterpret_cast<XPointer>(this)))
      return false;
    enabled_ = true;
    XFlush(data_);
    // The server answers the enable with a start-of-data reply before any recorded event.
    while (!started_ && protocolErrors == 0) {
      pollfd fd{ConnectionNumber(data_), POLLIN, 0};
      const int ready = ::poll(&fd, 1, startTimeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      XRecordProcessReplies(data_);
    }
    return started_ && protocolErrors == 0;
  }

  int fd() const override { return ConnectionNumber(data_); }

  void dispatch(const std::function<void(Point)>& onPress) override {
    onPress_ = &onPress;
    XRecordProcessReplies(data_);
    onPress_ = nullptr;
  }

 private:
  static void intercept(XPointer closure, XRecordInterceptData* record) {
    auto* self = reinterpret_cast<RecordMonitor*>(closure);
    if (record->category == XRecordStartOfData) {
      self->started_ = true;
    } else if (record->category == XRecordFromServer && record->data != nullptr &&
               record->data_len * 4 >= sizeof(xEvent)) {
      const auto* event = reinterpret_cast<const xEvent*>(record->data);
      // The wheel arrives as presses of buttons 4 to 7: those are scrolls, not presses.
      const int button = event->u.u.detail;
      if ((event->u.u.type & 0x7f) == ButtonPress && (button < 4 || button > 7)) {
        std::int16_t rootX = event->u.keyButtonPointer.rootX;
        std::int16_t rootY = event->u.keyButtonPointer.rootY;
        if (record->client_swapped) {
          rootX = swapped(rootX);
          rootY = swapped(rootY);
        }
        self->press(rootX, rootY);
      }
    }
    XRecordFreeData(record);
  }

  // The position comes from the event; only the layout of the monitors is asked for now, so a
  // change of the main display since start-up is followed.
  void press(int rootX, int rootY) {
    if (onPress_ == nullptr) return;
    if (std::optional<platform::x11::Desktop> now = platform::x11::readDesktop(control_))
      desktop_ = std::move(*now);
    if (desktop_.monitors.empty()) return;
    const platform::x11::Point global = desktop_.rootToGlobal({double(rootX), double(rootY)});
    (*onPress_)({global.x, global.y});
  }

  Display* control_;
  Display* data_;
  XRecordContext context_ = 0;
  bool enabled_ = false;
  bool started_ = false;
  platform::x11::Desktop desktop_;
  const std::function<void(Point)>* onPress_ = nullptr;
};

}  // namespace

std::unique_ptr<PressSource> installPressMonitor(void (*connectionLost)()) {
  XSetErrorHandler(&countError);
  // Until the monitor runs, a lost connection means no monitor.
  whenLost = nullptr;
  XSetIOErrorHandler(&onConnectionLost);

  Display* control = platform::x11::openDisplay();
  if (control == nullptr) return nullptr;
  Display* data = platform::x11::openDisplay();
  if (data == nullptr) {
    XCloseDisplay(control);
    return nullptr;
  }
  auto monitor = std::make_unique<RecordMonitor>(control, data);
  if (!monitor->start()) return nullptr;
  whenLost = connectionLost;
  return monitor;
}

}  // namespace clickwatch
