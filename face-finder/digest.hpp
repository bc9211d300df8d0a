#pragma once
// SHA-256 digests of the files the program trusts only when they are the ones it was built with:
// the detector module and the network's weights and layer list.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace facefinder {

// The SHA-256 of `size` bytes at `data`, in lower-case hexadecimal.
std::string sha256Hex(const void* data, std::size_t size);

// The whole file at `path` when its SHA-256 is `expectedHex` (lower case); nullopt when it is
// missing, unreadable, larger than `maxBytes` or another file.
std::optional<std::vector<unsigned char>> readChecked(const std::filesystem::path& path,
                                                      const std::string& expectedHex,
                                                      std::size_t maxBytes);

}  // namespace facefinder
