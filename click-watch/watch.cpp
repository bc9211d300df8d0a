#include "click-watch/watch.hpp"

namespace clickwatch {

void watch(platform::EventLoop& loop, PressSource& presses, const platform::Rect& area) {
  loop.add({.fd = presses.fd(),
            .onReadable =
                [&loop, &presses, area] {
                  presses.dispatch([&loop, &area](platform::Point press) {
                    if (auto line = clickLine(area, press)) loop.send(std::move(*line));
                  });
                },
            .buffered = {},
            .heldByOutput = true});
}

}  // namespace clickwatch
