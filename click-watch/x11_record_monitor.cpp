#include "click-watch/x11_record_monitor.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/x11/connection.hpp"
#include "platform/x11/screens.hpp"

namespace clickwatch {

namespace {

using platform::x11::Connection;

constexpr int startTimeoutMs = 5000;

std::int16_t swapped(std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
}

class RecordMonitor final : public PressSource {
 public:
  RecordMonitor(std::unique_ptr<Connection> control, std::unique_ptr<Connection> data)
      : controlConnection_(std::move(control)),
        dataConnection_(std::move(data)),
        control_(controlConnection_->display()),
        data_(dataConnection_->display()) {}

  // A monitor that has started lives as long as the process and is never taken down: the data
  // connection answers nothing until its recording ends, and closing it would wait for ever.
  // One that failed before recording was enabled is closed.
  ~RecordMonitor() override {
    if (!enabled_) return;
    (void)controlConnection_.release();
    (void)dataConnection_.release();
  }

  bool start() {
    // Requests on either connection: refusals are counted for the whole process.
    platform::x11::ErrorTrap trap(control_);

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
    if (context_ == 0 || trap.refused()) return false;

    if (!XRecordEnableContextAsync(data_, context_, &RecordMonitor::intercept,
                                   reinterpret_cast<XPointer>(this)))
      return false;
    enabled_ = true;
    XFlush(data_);
    // The server answers the enable with a start-of-data reply before any recorded event.
    while (!started_ && !trap.refusedSoFar()) {
      pollfd fd{ConnectionNumber(data_), POLLIN, 0};
      const int ready = ::poll(&fd, 1, startTimeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      XRecordProcessReplies(data_);
    }
    return started_ && !trap.refusedSoFar();
  }

  int fd() const override { return ConnectionNumber(data_); }

  void dispatch(const std::function<void(platform::Point)>& onPress) override {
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
    (*onPress_)(desktop_.rootToGlobal({double(rootX), double(rootY)}));
  }

  std::unique_ptr<Connection> controlConnection_;
  std::unique_ptr<Connection> dataConnection_;
  Display* control_;
  Display* data_;
  XRecordContext context_ = 0;
  bool enabled_ = false;
  bool started_ = false;
  platform::x11::Desktop desktop_;
  const std::function<void(platform::Point)>* onPress_ = nullptr;
};

}  // namespace

std::unique_ptr<PressSource> installPressMonitor(void (*connectionLost)()) {
  // Until the monitor runs, a lost connection means no monitor: the process ends with status 1.
  std::unique_ptr<Connection> control = Connection::open();
  if (control == nullptr) return nullptr;
  std::unique_ptr<Connection> data = Connection::open();
  if (data == nullptr) return nullptr;
  auto monitor = std::make_unique<RecordMonitor>(std::move(control), std::move(data));
  if (!monitor->start()) return nullptr;
  platform::x11::onConnectionLost(connectionLost);
  return monitor;
}

}  // namespace clickwatch
