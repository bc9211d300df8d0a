/*
 * Walks the text once from the front, skipping eight ASCII bytes at a time where it can and
 * otherwise decoding one character, until the first malformed one; empty text is valid.
 */
#include "region-picker/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace regionpicker {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool validUtf8(const char* text, std::size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t word;
      // Copied because p may be unaligned for a 64-bit load.
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    // With two bytes left and extra = 2 the character is cut off, and the loop below would read
    // past end.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if (!isContinuation(p[i])) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // C1 BF decodes to 0x7F, below min 0x80, so it is overlong.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace regionpicker
