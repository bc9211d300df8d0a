/*
 * Connects the overlays, the picker and the event loop for the length of a run. Input read from
 * the overlays goes to the picker, whose reactions either end the process with the output or ask
 * for a repaint.
 */
#include "region-picker/selection_loop.hpp"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <vector>

#include "platform/event_loop.hpp"
#include "platform/exit.hpp"
#include "region-picker/linux_parent_watch.hpp"

namespace regionpicker {

void runSelection(Overlays& overlays, Picker& picker, pid_t parent) {
  // One entry per monitor in the desktop's order, empty before the press.
  auto selections = [&] {
    std::vector<std::optional<platform::Rect>> shown;
    for (const platform::x11::Monitor& monitor : picker.desktop().monitors) shown.push_back(picker.selectionOn(monitor));
    return shown;
  };
  platform::EventLoop loop(-1, STDOUT_FILENO);
  loop.add({overlays.fd(),
            [&] {
              // Gathers the whole batch, so ten motions dispatched together cost one repaint, with
              // the latest corner.
              bool redraw = false;
              overlays.dispatch([&](const Input& in) {
                const Reaction reaction = picker.handle(in);
                if (reaction.kind == Reaction::Kind::End) platform::endRun(0, reaction.output, STDOUT_FILENO);
                redraw = redraw || reaction.kind == Reaction::Kind::Redraw;
                return true;
              });
              if (redraw) overlays.repaint(selections());
            },
            [&] { return overlays.buffered(); }, false});
  // The parent watchdog: a process whose parent has gone is handed to another one.
  watchParent(parent, std::chrono::seconds(1));
  loop.run();
  // Reached only when the loop stops by itself; its return value is dropped and the status is 0.
  platform::endRun(0);
}

}  // namespace regionpicker
