/*
 * Checks that decodeBase64 accepts strictly padded standard base64 and nothing else. Short known
 * pairs cover each padding length, a list of malformed texts covers the refusals, and a long
 * generated text is encoded here and compared after decoding.
 */
#include "region-picker/base64.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace regionpicker {
namespace {

std::string text(const platform::LargeBuffer<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(Base64, DecodesWhatAStandardEncoderWrites) {
  // The last pair uses the two symbols beyond letters and digits: + is 62 and / is 63, so +/+/
  // gives the bits of FB FF BF.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},         {"Zg==", "f"},     {"Zm8=", "fo"},        {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& [in, want] : cases) {
    std::optional<platform::LargeBuffer<std::uint8_t>> got = decodeBase64(in);
    ASSERT_TRUE(got.has_value()) << in;
    EXPECT_EQ(text(*got), want) << in;
  }
}

TEST(Base64, RefusesAnythingElse) {
  // Missing, surplus or misplaced padding, whitespace at either end or inside, the URL-safe
  // symbols - and _, and bytes outside ASCII.
  const std::vector<std::string> cases = {
      "Zg",        "Zg=",       "Zm9",        "=",          "====",      "Z===",
      "Zg==Zg==",  "Zm=v",      "Zm9v\n",     "Zm9v\nYmFy", "Zm9v YmFy", " Zm9v",
      "Zm9v\r\n",  "Zm9-",      "Zm9_",   "Zg==\n",    "Zm\xC3\xA9",
  };
  for (const std::string& in : cases) {
    EXPECT_FALSE(decodeBase64(in).has_value()) << in;
  }
  // The explicit length keeps the NUL inside the text; without it the string would stop at the
  // valid Zm9v.
  EXPECT_FALSE(decodeBase64(std::string("Zm9v\0AAA", 8)).has_value());
}

TEST(Base64, LongTextRoundTrips) {
  // 300002 bytes leave a remainder of 2, so the encoded text ends in a single padding sign.
  std::vector<std::uint8_t> bytes(3 * 100'000 + 2);
  // Adding i >> 8 keeps the pattern from repeating every 256 bytes, so a misplaced block would
  // show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | ((i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    encoded += alphabet[(v >> 18) & 63];
    encoded += alphabet[(v >> 12) & 63];
    encoded += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    encoded += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
  }
  std::optional<platform::LargeBuffer<std::uint8_t>> got = decodeBase64(encoded);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(std::equal(got->begin(), got->end(), bytes.begin(), bytes.end()));
  // Replaces a symbol rather than inserting one: the length stays a multiple of four, so only the
  // check of the symbols can refuse it.
  encoded[encoded.size() / 2] = '\n';
  EXPECT_FALSE(decodeBase64(encoded).has_value());
}

}  // namespace
}  // namespace regionpicker
