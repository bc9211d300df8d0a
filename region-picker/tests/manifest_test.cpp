/*
 * Feeds small JSON texts to decodeManifest() and checks which are refused and what ids and png
 * texts come out of those accepted. Each test goes through decode(), which copies the text into a
 * writable buffer and keeps that buffer beside the result, since the entries' texts lie inside it.
 * One malformed entry refuses the whole manifest, so tests check for a value before they look at
 * entries. The lookup by id, entryFor(), is tested on a manifest decoded the same way.
 */
#include "region-picker/manifest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace regionpicker {
namespace {

// The decoder works in place: each case gets its own copy, with room for the closing NUL.
struct Decoded {
  // Must live as long as `manifest`, whose png texts point into this buffer. Moving a Decoded
  // keeps the heap block and so the texts; a copy's entries would still point into the buffer of
  // the Decoded it was copied from.
  std::vector<char> bytes;
  std::optional<std::vector<FrozenScreen>> manifest;
};

Decoded decode(const std::string& text) {
  Decoded d;
  d.bytes.assign(text.begin(), text.end());
  d.bytes.push_back('\0');
  // The length leaves out the NUL added above, so a NUL that belongs to `text` itself still counts
  // as input.
  d.manifest = decodeManifest(d.bytes.data(), text.size());
  return d;
}

TEST(Manifest, RejectsWhatIsNotAnArrayOfScreens) {
  // Several ids sit just past a limit: 4294967296 is one more than 32 bits hold, and
  // 18446744073709551616 one more than 64 bits hold. As doubles, 1e-400 would become 0 and
  // 1.0000000000000001 would become 1. The last case gives its length because a plain C string
  // would end at the NUL: 19 characters of valid array, then the written NUL and the literal's
  // own.
  const std::vector<std::string> cases = {
      "",
      " ",
      "{}",
      "\"[]\"",
      "null",
      "[",
      "[] []",
      "[1]",
      "[[]]",
      "[null]",
      "[\"x\"]",
      "[{\"id\":1}]",
      "[{\"png\":\"\"}]",
      "[{\"id\":\"1\",\"png\":\"\"}]",
      "[{\"id\":-1,\"png\":\"\"}]",
      "[{\"id\":1.5,\"png\":\"\"}]",
      "[{\"id\":4294967296,\"png\":\"\"}]",
      "[{\"id\":1e10,\"png\":\"\"}]",
      // Ids read exactly: what a double would round to a whole number in range is refused.
      "[{\"id\":4294967295.0000000001,\"png\":\"\"}]",
      "[{\"id\":4294967295.5,\"png\":\"\"}]",
      "[{\"id\":1e-400,\"png\":\"\"}]",
      "[{\"id\":1.0000000000000001,\"png\":\"\"}]",
      "[{\"id\":1e999999999999999999,\"png\":\"\"}]",
      "[{\"id\":-1e-9999,\"png\":\"\"}]",
      "[{\"id\":18446744073709551616,\"png\":\"\"}]",
      "[{\"id\":null,\"png\":\"\"}]",
      "[{\"id\":true,\"png\":\"\"}]",
      "[{\"id\":[1],\"png\":\"\"}]",
      "[{\"id\":{},\"png\":\"\"}]",
      "[{\"id\":1,\"png\":1}]",
      "[{\"id\":1,\"png\":null}]",
      "[{\"id\":1,\"png\":[\"\"]}]",
      "[{\"id\":1,\"png\":\"\"},{\"id\":\"2\",\"png\":\"\"}]",  // one bad entry spoils all
      "[{\"id\":1,\"png\":\"\"},]",
      "[{\"id\":1,\"png\":\"\",}]",
      "[{\"id\":1,\"png\":\"a\nb\"}]",           // a raw line break inside a string
      "[{\"id\":1,\"png\":\"\",\"x\":[1,}]",      // an ignored member that is not JSON
      "[{\"id\":1,\"png\":\"\",\"x\":NaN}]",
      "[{\"id\":1,\"png\":\"\",\"x\":\"\xC3\"}]",  // text that is not UTF-8
      "[{\"id\":1,\"png\":\"\xFF\"}]",
      "[{\"id\":01,\"png\":\"\"}]",
      std::string("[{\"id\":1,\"png\":\"\"}]\0", 21),  // a NUL after the array
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(decode(text).manifest.has_value()) << text;
  }
}

TEST(Manifest, AcceptsWholeIdsInRange) {
  // Whole is judged by value, not by spelling: 12300e-2 is 123 and 0.001e3 is 1. A zero stays zero
  // under any exponent, and a minus sign is accepted on it.
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"0", 0},          {"4294967295", 4294967295u}, {"1.0", 1}, {"1e3", 1000},
      {"-0", 0},         {"2147483648", 2147483648u}, {"4294967295.0", 4294967295u},
      {"0e400", 0},      {"-0.0e-400", 0},           {"12300e-2", 123}, {"42949672950E-1", 4294967295u},
      {"0.001e3", 1},
  };
  for (const auto& [id, want] : cases) {
    Decoded d = decode("[{\"id\":" + id + ",\"png\":\"QQ==\"}]");
    // ASSERT leaves the test at once, so the lines below never dereference an empty result.
    ASSERT_TRUE(d.manifest.has_value()) << id;
    ASSERT_EQ(d.manifest->size(), 1u);
    EXPECT_EQ((*d.manifest)[0].id, want) << id;
  }
}

// Ignored members take any JSON number, however large or small its exponent.
TEST(Manifest, IgnoredMembersTakeAnyNumber) {
  // Each number is tried twice in one entry, as a plain member before "png" and inside an array
  // after it. 1e400 is too large for a double and -1e-400 too small.
  for (const std::string number : {"0e400", "1e400", "-1e-400", "123456789012345678901234567890", "0.5"}) {
    Decoded d = decode("[{\"id\":2,\"scale\":" + number + ",\"png\":\"\",\"x\":[" + number + "]}]");
    ASSERT_TRUE(d.manifest.has_value()) << number;
    EXPECT_EQ((*d.manifest)[0].id, 2u);
  }
  // Strings, escaped quotes and all, are left as they are.
  Decoded d = decode("[{\"a\\\"b\\\\\":1e400,\"id\":1e0,\"png\":\",1e400 \\\":2e999\"}]");
  ASSERT_TRUE(d.manifest.has_value());
  EXPECT_EQ((*d.manifest)[0].id, 1u);
  // The text holds a comma and a colon followed by numbers, which must not be taken for JSON
  // numbers; only the escaped quote changes. The key before it ends in an escaped backslash, so
  // the quote after that backslash does close the key.
  EXPECT_EQ((*d.manifest)[0].png, ",1e400 \":2e999");
  // The tolerance covers ignored members only: the same number is refused as an id, and a leading
  // zero is refused even where the value is ignored.
  EXPECT_FALSE(decode("[{\"id\":1e400,\"png\":\"\"}]").manifest.has_value());
  EXPECT_FALSE(decode("[{\"id\":1,\"png\":\"\",\"x\":01e400}]").manifest.has_value());
}

// A UTF-8 byte-order mark before the array is passed over; anywhere else it is not JSON.
TEST(Manifest, ByteOrderMarkBeforeTheArray) {
  Decoded d = decode("\xEF\xBB\xBF[{\"id\":1,\"png\":\"\"}]");
  ASSERT_TRUE(d.manifest.has_value());
  EXPECT_EQ(d.manifest->size(), 1u);
  // Refused in turn: a mark after a space, a second mark, and a mark cut to two of its three
  // bytes.
  EXPECT_FALSE(decode(" \xEF\xBB\xBF[]").manifest.has_value());
  EXPECT_FALSE(decode("\xEF\xBB\xBF\xEF\xBB\xBF[]").manifest.has_value());
  EXPECT_FALSE(decode("\xEF\xBB[]").manifest.has_value());
}

TEST(Manifest, EmptyArrayIsValid) {
  // An empty array gives an empty list, which is a different result from the missing value of a
  // refused text.
  Decoded d = decode(" [ ] \n");
  ASSERT_TRUE(d.manifest.has_value());
  EXPECT_TRUE(d.manifest->empty());
}

TEST(Manifest, IgnoresOtherMembersAndKeepsOrder) {
  // The first entry has "png" before "id", and the ids run 7 then 3, so neither a fixed member
  // order nor sorting by id would pass. An empty png is kept as an entry.
  Decoded d = decode(
      "[{\"name\":{\"a\":[1,2,{\"b\":null}]},\"png\":\"QUJD\",\"id\":7,\"scale\":2.5},"
      " {\"id\":3,\"png\":\"\",\"extra\":[[[]]],\"flag\":false}]");
  ASSERT_TRUE(d.manifest.has_value());
  ASSERT_EQ(d.manifest->size(), 2u);
  EXPECT_EQ((*d.manifest)[0].id, 7u);
  EXPECT_EQ((*d.manifest)[0].png, "QUJD");
  EXPECT_EQ((*d.manifest)[1].id, 3u);
  EXPECT_EQ((*d.manifest)[1].png, "");
}

TEST(Manifest, UnescapesStringsAndKeys) {
  // Some JSON writers escape "/" as "\/".
  Decoded d = decode("[{\"\\u0069d\":1,\"png\":\"ab\\/c\\u002B==\"}]");
  ASSERT_TRUE(d.manifest.has_value());
  ASSERT_EQ(d.manifest->size(), 1u);
  EXPECT_EQ((*d.manifest)[0].png, "ab/c+==");
}

TEST(Manifest, FirstEntryOfAnIdIsTheOneFound) {
  Decoded d = decode("[{\"id\":1,\"png\":\"first\"},{\"id\":2,\"png\":\"two\"},{\"id\":1,\"png\":\"second\"}]");
  ASSERT_TRUE(d.manifest.has_value());
  // Repeated ids are accepted by the decoder and settled at lookup; an id with no entry gives a
  // null pointer, which callers must check for.
  ASSERT_NE(entryFor(*d.manifest, 1), nullptr);
  EXPECT_EQ(entryFor(*d.manifest, 1)->png, "first");
  EXPECT_EQ(entryFor(*d.manifest, 2)->png, "two");
  EXPECT_EQ(entryFor(*d.manifest, 3), nullptr);
}

// A million brackets that never close are refused, while the same depth, properly closed inside an
// ignored member, is accepted. A decoder that recursed once per level could run out of stack on
// either.
TEST(Manifest, DeepNestingNeitherCrashesNorPasses) {
  const std::size_t depth = 1'000'000;
  EXPECT_FALSE(decode(std::string(depth, '[')).manifest.has_value());
  const std::string deepMember =
      "[{\"id\":1,\"png\":\"\",\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}]";
  EXPECT_TRUE(decode(deepMember).manifest.has_value());
}

TEST(Manifest, LongStringsComeThroughWhole) {
  const std::string png(20'000'000, 'A');
  Decoded d = decode("[{\"id\":1,\"png\":\"" + png + "\"}]");
  ASSERT_TRUE(d.manifest.has_value());
  // Comparing lengths keeps a failure message to two numbers instead of 20 million characters.
  EXPECT_EQ((*d.manifest)[0].png.size(), png.size());
}

}  // namespace
}  // namespace regionpicker
