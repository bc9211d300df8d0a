#include "region-picker/manifest.hpp"

#include <cmath>
#include <cstring>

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

constexpr double kMaxId = 4294967295.0;

// Walks the parser's events: depth 1 is the array, depth 2 an entry, deeper levels belong to
// members that are ignored. Returning false stops the parse as a fault.
class ManifestReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ManifestReader> {
 public:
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

  bool Uint(unsigned value) { return number(value); }
  bool Int(int value) { return number(value); }
  bool Uint64(std::uint64_t value) { return number(static_cast<double>(value)); }
  bool Int64(std::int64_t value) { return number(static_cast<double>(value)); }
  bool Double(double value) { return number(value); }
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

  bool number(double value) {
    if (!inEntry() || member_ != Member::Id) return scalar();
    // A whole value in range; 1.0 and 1e3 are whole numbers too.
    if (!(value >= 0 && value <= kMaxId) || std::trunc(value) != value) return false;
    entry_.id = static_cast<std::uint32_t>(value);
    hasId_ = true;
    return true;
  }

  int depth_ = 0;
  Member member_ = Member::Other;
  FrozenScreen entry_;
  bool hasId_ = false;
  bool hasPng_ = false;
};

}  // namespace

std::optional<std::vector<FrozenScreen>> decodeManifest(char* bytes, std::size_t size) {
  // The parser stops at a NUL as if the input ended there; a NUL inside the input is not JSON.
  if (std::memchr(bytes, '\0', size) != nullptr) return std::nullopt;
  bytes[size] = '\0';
  rapidjson::InsituStringStream stream(bytes);
  ManifestReader handler;
  rapidjson::Reader reader;
  // Iterative: nesting of any depth costs heap, not stack. Numbers are read without RapidJSON's
  // full-precision mode, whose slow path (1.1.0) counts the leading zeros of zero on input such as
  // "0e400"; whole numbers up to 2^53 come out exact either way.
  constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag;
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
