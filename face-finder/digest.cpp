/*
 * Hashes bytes with nettle and hands out a file's content only when its digest is the expected
 * one, checking the very bytes it returns.
 */
#include "face-finder/digest.hpp"

#include <nettle/sha2.h>

#include <fstream>
#include <system_error>

namespace facefinder {

std::string sha256Hex(const void* data, std::size_t size) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, size, static_cast<const std::uint8_t*>(data));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : digest) {
    // High half first, so 0xa7 gives "a7"; readChecked compares text exactly, so the case matters.
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 15]);
  }
  return hex;
}

std::optional<std::vector<unsigned char>> readChecked(const std::filesystem::path& path,
                                                      const std::string& expectedHex,
                                                      std::size_t maxBytes) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (error || size > maxBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes(size);
  // A file that shrank since it was measured fails the read, one that grew fails the end-of-file
  // test.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)) ||
      in.peek() != std::ifstream::traits_type::eof())
    return std::nullopt;
  if (sha256Hex(bytes.data(), bytes.size()) != expectedHex) return std::nullopt;
  return bytes;
}

}  // namespace facefinder
