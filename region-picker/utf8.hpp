#pragma once
// Whether text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
// Screenshots arrive as tens of megabytes of base64, so ASCII runs are checked eight bytes at once.

#include <cstddef>

namespace regionpicker {

bool validUtf8(const char* text, std::size_t length);

}  // namespace regionpicker
