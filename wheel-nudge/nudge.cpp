#include "wheel-nudge/nudge.hpp"

#include "common/args.hpp"

namespace wheelnudge {

Outcome run(std::span<const char* const> args, ScrollInjector& injector) {
  if (args.size() < 4) return {1, kUsageMessage};

  // A malformed number is never an error: it takes its fallback and the run goes on.
  const double x = common::parseDouble(args[1]).value_or(0.0);
  const double y = common::parseDouble(args[2]).value_or(0.0);
  const std::int32_t dy = common::parseInt32(args[3]).value_or(-3);

  if (!injector.mayPost()) return {2, kPermissionMessage};

  if (!injector.post(x, y, wheelSteps(dy))) return {1, kCreationFailedMessage};
  return {0, {}};
}

}  // namespace wheelnudge
