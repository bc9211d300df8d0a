#pragma once
// Strict base64 as a standard encoder writes it: the standard alphabet, "=" padding to a whole
// number of four-character groups, nothing skipped (a line break or a blank makes the text
// invalid). Bits beyond the data in the last group are not checked.

#include <cstdint>
#include <optional>
#include <string_view>
#include "platform/huge_pages.hpp"

namespace regionpicker {

std::optional<platform::LargeBuffer<std::uint8_t>> decodeBase64(std::string_view text);

}  // namespace regionpicker
