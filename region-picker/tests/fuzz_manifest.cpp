// libFuzzer target: the manifest decoder and the pairing of monitors with entries, on any bytes.
// Whatever the input, decoding ends (no crash, no hang, no read outside the input), the entries'
// texts lie inside the input, and base64 decoding of the entries the pairing picks ends too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "region-picker/base64.hpp"
#include "region-picker/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> bytes(data, data + size);
  bytes.push_back('\0');
  const char* begin = bytes.data();
  std::optional<std::vector<regionpicker::FrozenScreen>> manifest = regionpicker::decodeManifest(bytes.data(), size);
  if (!manifest) return 0;
  for (const regionpicker::FrozenScreen& entry : *manifest) {
    if (!entry.png.empty() && (entry.png.data() < begin || entry.png.data() + entry.png.size() > begin + size)) {
      std::abort();
    }
  }
  // Monitors with the ids of the first entries, and one that has none.
  std::vector<std::uint32_t> ids = {0, 1};
  for (std::size_t i = 0; i < manifest->size() && i < 4; ++i) ids.push_back((*manifest)[i].id);
  for (std::uint32_t id : ids) {
    const regionpicker::FrozenScreen* entry = regionpicker::entryFor(*manifest, id);
    if (entry == nullptr) continue;
    if (entry->id != id) std::abort();
    std::optional<platform::LargeBuffer<std::uint8_t>> png = regionpicker::decodeBase64(entry->png);
    if (png && png->size() > entry->png.size()) std::abort();
  }
  return 0;
}
