#pragma once
// The manifest on standard input: a JSON array of frozen screens, each the number of a display
// and the base64 text of that display's screenshot.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace regionpicker {

struct FrozenScreen {
  std::uint32_t id = 0;
  std::string_view png;  // base64 text, a view into the manifest's own bytes
};

// Decodes the manifest in place: `bytes` is modified (strings are unescaped where they lie) and
// must outlive the result. nullopt for anything that is not a JSON array of objects that each
// have a whole-number "id" from 0 to 4294967295 and a string "png" (other members are ignored,
// but must be valid JSON). The array may be empty. `bytes` must end with one NUL byte beyond
// `size`.
std::optional<std::vector<FrozenScreen>> decodeManifest(char* bytes, std::size_t size);

// The first entry whose id is `id`, or nullptr.
const FrozenScreen* entryFor(const std::vector<FrozenScreen>& manifest, std::uint32_t id);

}  // namespace regionpicker
