#pragma once
// The run of wheel-nudge: command line in, exit status and at most one message line out.

#include <span>
#include <string_view>

#include "wheel-nudge/injector.hpp"

namespace wheelnudge {

inline constexpr std::string_view kUsageMessage = "usage: wheel-nudge <x> <y> <pixels>\n";
inline constexpr std::string_view kPermissionMessage =
    "Разрешите Zelvo управление в настройках macOS → Конфиденциальность и безопасность → "
    "Универсальный доступ.\n";
inline constexpr std::string_view kCreationFailedMessage = "Не удалось создать событие прокрутки.\n";

struct Outcome {
  int status = 0;
  std::string_view message;  // empty, or one whole line for standard error
};

// The start-up sequence, in order: the argument count, the conversions of x, y and pixels with
// their fallbacks, the permission to post events, then the scroll itself. `args` is the whole
// command line, the program name first.
Outcome run(std::span<const char* const> args, ScrollInjector& injector);

}  // namespace wheelnudge
