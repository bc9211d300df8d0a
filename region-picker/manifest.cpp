#include "region-picker/manifest.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "region-picker/utf8.hpp"

// Strings of tens of megabytes (the screenshots) must not be limited to 4 GiB by the parser's
// length type.
#define RAPIDJSON_NO_SIZETYPEDEFINE
namespace rapidjson {
using SizeType = std::size_t;
}
#if defined(__x86_64__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/reader.h>

namespace regionpicker {

namespace {

constexpr std::uint64_t kMaxId = 4294967295;

// The value of a JSON number's text when it is a whole number from 0 to kMaxId, read exactly
// (1.0, 1e3 and 12300e-2 are whole; 4294967295.5 and 1e-400 are not): its digits with the decimal
// point taken out, shifted by the exponent.
std::optional<std::uint32_t> exactId(std::string_view text) {
  std::size_t at = 0;
  const bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  std::string digits;
  std::int64_t shift = 0;  // the power of ten the digits are multiplied by
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) digits += text[at];
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      digits += text[at];
      --shift;
    }
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    const bool down = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    std::int64_t exponent = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      // Past this no whole number in range can come of the digits, either way.
      exponent = std::min<std::int64_t>(exponent * 10 + (text[at] - '0'), 1'000'000'000);
    }
    shift += down ? -exponent : exponent;
  }
  // Leading zeros are nothing; trailing ones move into the shift.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;  // zero, -0, 0e400
  if (negative) return std::nullopt;
  digits.erase(0, first);
  while (digits.back() == '0') {
    digits.pop_back();
    ++shift;
  }
  if (shift < 0 || static_cast<std::int64_t>(digits.size()) + shift > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char d : digits) value = value * 10 + static_cast<std::uint64_t>(d - '0');
  for (std::int64_t i = 0; i < shift; ++i) value *= 10;
  if (value > kMaxId) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Walks the parser's events: depth 1 is the array, depth 2 an entry, deeper levels belong to
// members that are ignored. Returning false stops the parse as a fault.
class ManifestReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ManifestReader> {
 public:
  explicit ManifestReader(const std::map<const char*, std::string>& standIns) : standIns_(standIns) {}

  std::vector<FrozenScreen> entries;

  bool StartArray() { return open(true); }
  bool EndArray(rapidjson::SizeType) { return close(); }
  bool StartObject() { return open(false); }
  bool EndObject(rapidjson::SizeType) {
    if (depth_ == 2 && !(hasId_ && hasPng_)) return false;
    if (depth_ == 2) entries.push_back(entry_);
    return close();
  }

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (!validUtf8(text, length)) return false;
    if (depth_ == 2) member_ = memberOf(std::string_view(text, length));
    return true;
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (!validUtf8(text, length)) return false;
    if (!inEntry()) return depth_ > 2;
    if (member_ == Member::Id) return false;
    if (member_ == Member::Png) {
      entry_.png = std::string_view(text, length);
      hasPng_ = true;
    }
    return true;
  }

  // Numbers come as their text (already checked to be JSON numbers): any of them is fine in an
  // ignored member, whatever its size (0e400 is 0, 1e400 is no double, both are JSON); an id is
  // read exactly from its digits.
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (!inEntry() || member_ != Member::Id) return scalar();
    const auto standIn = standIns_.find(text);
    std::optional<std::uint32_t> id =
        exactId(standIn != standIns_.end() ? std::string_view(standIn->second) : std::string_view(text, length));
    if (!id) return false;
    entry_.id = *id;
    hasId_ = true;
    return true;
  }
  // null, true, false
  bool Default() { return scalar(); }

 private:
  enum class Member { Id, Png, Other };

  static Member memberOf(std::string_view key) {
    if (key == "id") return Member::Id;
    if (key == "png") return Member::Png;
    return Member::Other;
  }

  // A value directly in an entry (not inside one of its ignored members).
  bool inEntry() const { return depth_ == 2; }

  bool open(bool array) {
    if (depth_ == 0 && !array) return false;  // the top level is an array
    if (depth_ == 1 && array) return false;   // its elements are objects
    if (inEntry() && member_ != Member::Other) return false;
    if (depth_ == 1) {
      entry_ = {};
      hasId_ = hasPng_ = false;
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  bool scalar() const {
    if (depth_ == 0 || depth_ == 1) return false;
    return !inEntry() || member_ == Member::Other;
  }

  const std::map<const char*, std::string>& standIns_;
  int depth_ = 0;
  Member member_ = Member::Other;
  FrozenScreen entry_;
  bool hasId_ = false;
  bool hasPng_ = false;
};

// The length of the JSON number at `p` (up to `end`), 0 when none starts there; `huge` tells
// whether its integer part or its exponent is beyond what the parser takes (a double's range).
std::size_t numberAt(const char* p, const char* end, bool* huge) {
  const char* at = p;
  auto digits = [&] {
    const char* from = at;
    while (at < end && *at >= '0' && *at <= '9') ++at;
    return static_cast<std::size_t>(at - from);
  };
  if (at < end && *at == '-') ++at;
  if (at == end || *at < '0' || *at > '9') return 0;
  const std::size_t whole = *at == '0' ? (++at, 1) : digits();
  if (at < end && *at == '.') {
    ++at;
    if (digits() == 0) return 0;
  }
  bool bigExponent = false;
  if (at < end && (*at == 'e' || *at == 'E')) {
    ++at;
    const bool down = at < end && *at == '-';
    if (at < end && (*at == '+' || *at == '-')) ++at;
    const char* from = at;
    if (digits() == 0) return 0;
    while (from < at - 1 && *from == '0') ++from;
    bigExponent = !down && (at - from > 3 || (at - from == 3 && std::string_view(from, 3) >= "300"));
  }
  *huge = whole >= 300 || bigExponent;
  return static_cast<std::size_t>(at - p);
}

// RapidJSON refuses numbers beyond a double's range although JSON has no such bound: each one
// that starts a value is replaced in place by a 0 and spaces of its length, and its text is kept
// for the handler (only an id's value matters). Strings are passed over whole.
std::map<const char*, std::string> standInHugeNumbers(char* bytes, std::size_t size) {
  std::map<const char*, std::string> standIns;
  char* const end = bytes + size;
  char before = '[';  // the last character outside strings that is not white space
  for (char* p = bytes; p < end;) {
    const char c = *p;
    if (c == '"') {
      // To the next quote that no odd run of backslashes escapes (base64 has none: one search).
      char* from = p + 1;
      for (;;) {
        char* quote = static_cast<char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
        if (quote == nullptr) return standIns;  // an unterminated string: the parser says so
        std::size_t slashes = 0;
        while (quote - slashes > from && quote[-1 - static_cast<std::ptrdiff_t>(slashes)] == '\\') ++slashes;
        from = quote + 1;
        if (slashes % 2 == 0) break;
      }
      p = from;
      before = '"';
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++p;
      continue;
    }
    bool huge = false;
    const std::size_t length = (before == '[' || before == ',' || before == ':') ? numberAt(p, end, &huge) : 0;
    if (length > 0 && huge) {
      standIns.emplace(p, std::string(p, length));
      *p = '0';
      std::memset(p + 1, ' ', length - 1);
    }
    before = length > 0 ? '0' : c;
    p += std::max<std::size_t>(length, 1);
  }
  return standIns;
}

}  // namespace

std::optional<std::vector<FrozenScreen>> decodeManifest(char* bytes, std::size_t size) {
  // A UTF-8 byte-order mark that some writers put first is passed over (JSON has none).
  if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
    bytes += 3;
    size -= 3;
  }
  // The parser stops at a NUL as if the input ended there; a NUL inside the input is not JSON.
  if (std::memchr(bytes, '\0', size) != nullptr) return std::nullopt;
  bytes[size] = '\0';
  rapidjson::InsituStringStream stream(bytes);
  const std::map<const char*, std::string> standIns = standInHugeNumbers(bytes, size);
  ManifestReader handler(standIns);
  rapidjson::Reader reader;
  // Iterative: nesting of any depth costs heap, not stack. Numbers as their text: the parser
  // checks their form, and nothing is lost to doubles.
  constexpr unsigned kFlags =
      rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
  if (reader.Parse<kFlags>(stream, handler).IsError()) return std::nullopt;
  return std::move(handler.entries);
}

const FrozenScreen* entryFor(const std::vector<FrozenScreen>& manifest, std::uint32_t id) {
  for (const FrozenScreen& entry : manifest) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace regionpicker
