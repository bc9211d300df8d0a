#include "platform/image/heic_boxes.hpp"

#include "platform/image/hevc_sps.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <string_view>

namespace platform::image::detail {
namespace {

using Span = std::span<const std::uint8_t>;

// Reads big-endian fields from a box's body, failing softly at its end.
class Reader {
 public:
  explicit Reader(Span data) : data_(data) {}
  bool ok() const { return ok_; }
  std::size_t left() const { return data_.size() - at_; }
  std::uint64_t read(int bytes) {
    if (bytes < 0 || std::size_t(bytes) > left()) {
      ok_ = false;
      at_ = data_.size();
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | data_[at_++];
    return v;
  }
  void skip(std::size_t n) {
    if (n > left()) ok_ = false;
    at_ = std::min(data_.size(), at_ + n);
  }

 private:
  Span data_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Calls `visit(type, body)` for each box in `data`; false when a box overruns it.
template <class Visit>
bool eachBox(Span data, Visit visit) {
  std::size_t at = 0;
  while (at + 8 <= data.size()) {
    std::uint64_t size = be32(&data[at]);
    std::size_t head = 8;
    if (size == 1) {
      if (at + 16 > data.size()) return false;
      size = std::uint64_t{be32(&data[at + 8])} << 32 | be32(&data[at + 12]);
      head = 16;
    } else if (size == 0) {
      size = data.size() - at;
    }
    if (size < head || size > data.size() - at) return false;
    const std::string_view type(reinterpret_cast<const char*>(&data[at + 4]), 4);
    visit(type, data.subspan(at + head, std::size_t(size) - head));
    at += std::size_t(size);
  }
  return true;
}

struct Extent {
  std::uint64_t offset = 0, length = 0;
};
struct Location {
  int method = 0;  // 0 file offsets, 1 the meta box's idat
  std::uint64_t base = 0;
  std::vector<Extent> extents;
};

bool readLocations(Span body, std::map<std::uint32_t, Location>& out) {
  Reader r(body);
  const int version = int(r.read(1));
  r.skip(3);
  const int sizes = int(r.read(1)), more = int(r.read(1));
  const int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
  const int indexSize = version >= 1 ? more & 15 : 0;
  const std::uint64_t count = r.read(version < 2 ? 2 : 4);
  for (std::uint64_t i = 0; i < count && r.ok(); ++i) {
    const auto id = std::uint32_t(r.read(version < 2 ? 2 : 4));
    Location& at = out[id];
    if (version >= 1) at.method = int(r.read(2) & 15);
    r.skip(2);  // data reference index
    at.base = r.read(baseSize);
    const std::uint64_t extents = r.read(2);
    for (std::uint64_t e = 0; e < extents && r.ok(); ++e) {
      r.skip(std::size_t(indexSize));
      Extent x;
      x.offset = r.read(offsetSize);
      x.length = r.read(lengthSize);
      at.extents.push_back(x);
    }
  }
  return r.ok();
}

bool readItemTypes(Span body, std::map<std::uint32_t, std::string_view>& out) {
  Reader r(body);
  const int version = int(r.read(1));
  const std::size_t header = 4 + (version == 0 ? 2 : 4);  // version, flags, entry count
  if (body.size() < header) return false;
  return eachBox(body.subspan(header), [&](std::string_view type, Span infe) {
    Reader e(infe);
    const int v = int(e.read(1));
    if (type != "infe" || v < 2) return;  // no item type before version 2
    e.skip(3);
    const auto id = std::uint32_t(e.read(v == 2 ? 2 : 4));
    e.skip(2);  // protection index
    if (!e.ok() || e.left() < 4) return;
    out[id] =
        std::string_view(reinterpret_cast<const char*>(infe.data() + infe.size() - e.left()), 4);
  });
}

// The first `most` bytes of the item's data, gathered from its extents; nullopt when they lie
// outside the file or the memory is not there.
std::optional<Bytes> itemBytes(const Location& at, const Source& file, Span idat,
                               std::uint64_t most) {
  if (at.method > 1) return std::nullopt;
  const std::uint64_t size = at.method == 0 ? file.size() : idat.size();
  Bytes data;
  for (const Extent& x : at.extents) {
    const std::uint64_t begin = at.base + x.offset;
    if (begin < at.base || begin > size) return std::nullopt;
    const std::uint64_t rest = size - begin;
    const std::uint64_t length = x.length == 0 ? rest : x.length;  // 0: to the end
    if (length > rest) return std::nullopt;
    const std::size_t had = data.size();
    const auto take = std::size_t(std::min<std::uint64_t>(length, most - had));
    try {
      data.resize(had + take);
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
    if (at.method == 0) {
      if (!file.readAt(begin, data.data() + had, take)) return std::nullopt;
    } else {
      std::copy_n(idat.begin() + std::ptrdiff_t(begin), take, data.begin() + std::ptrdiff_t(had));
    }
    if (data.size() == most) break;
  }
  return data;
}

// The canvas a grid or overlay describes: its output width and height.
bool canvasSize(std::string_view type, const Bytes& data, std::uint64_t* w, std::uint64_t* h) {
  Reader r(data);
  r.skip(1);  // version
  const int fieldBytes = (r.read(1) & 1) ? 4 : 2;
  if (type == "grid") {
    r.skip(2);  // rows and columns less one
  } else {
    r.skip(8);  // the fill colour
  }
  *w = r.read(fieldBytes);
  *h = r.read(fieldBytes);
  return r.ok();
}

// The item properties (ipco, in order: they are numbered from 1) and which of them each item has.
struct Properties {
  std::vector<std::pair<std::string_view, Span>> list;
  std::map<std::uint32_t, std::vector<std::size_t>> of;  // item id -> indices into list
};

bool readProperties(Span iprp, Properties& out) {
  Span ipma;
  bool ok = eachBox(iprp, [&](std::string_view type, Span body) {
    if (type == "ipco") {
      ok = eachBox(body, [&](std::string_view t, Span b) { out.list.emplace_back(t, b); });
    }
    if (type == "ipma" && ipma.empty()) ipma = body;
  });
  Reader r(ipma);
  const int version = int(r.read(1));
  const bool wide = r.read(3) & 1;
  const std::uint64_t entries = r.read(4);
  for (std::uint64_t i = 0; i < entries && r.ok(); ++i) {
    const auto id = std::uint32_t(r.read(version < 1 ? 2 : 4));
    const std::uint64_t count = r.read(1);
    for (std::uint64_t a = 0; a < count && r.ok(); ++a) {
      const std::uint64_t index = r.read(wide ? 2 : 1) & (wide ? 0x7fff : 0x7f);
      if (index > 0) out.of[id].push_back(std::size_t(index - 1));
    }
  }
  return ok && r.ok();
}

// What a file's meta box says of its items; `found` is false for a file without one. The spans
// point into `meta`, the box's body as read from the file.
struct Items {
  bool found = false;
  Bytes meta;
  std::map<std::uint32_t, Location> locations;
  std::map<std::uint32_t, std::string_view> types;
  Properties properties;
  Span idat;
};

// Reads the body of the first meta box among the file's top-level boxes into `meta` (left empty
// when there is none before the end or a box that overruns the file). False when it cannot be
// read or is larger than kMetaRoom.
bool readMeta(const Source& file, Bytes& meta) {
  const std::uint64_t end = file.size();
  std::uint64_t at = 0;
  std::uint8_t head[16];
  while (end - at >= 8) {
    if (!file.readAt(at, head, 8)) return false;
    std::uint64_t size = be32(head);
    std::uint64_t headSize = 8;
    if (size == 1) {
      if (end - at < 16) return true;
      if (!file.readAt(at + 8, head + 8, 8)) return false;
      size = std::uint64_t{be32(head + 8)} << 32 | be32(head + 12);
      headSize = 16;
    } else if (size == 0) {
      size = end - at;
    }
    if (size < headSize || size > end - at) return true;
    if (std::string_view(reinterpret_cast<const char*>(head + 4), 4) == "meta") {
      if (size - headSize > kMetaRoom) return false;
      meta.resize(std::size_t(size - headSize));
      return file.readAt(at + headSize, meta.data(), meta.size());
    }
    at += size;
  }
  return true;
}

// False when the meta box is there but broken or too large.
bool readItems(const Source& file, Items& items) {
  if (!readMeta(file, items.meta)) return false;
  const Span meta(items.meta);
  if (meta.size() < 4) return true;
  items.found = true;
  bool ok = true;
  const bool whole = eachBox(meta.subspan(4), [&](std::string_view type, Span body) {
    if (type == "iloc") ok = readLocations(body, items.locations) && ok;
    if (type == "iinf") ok = readItemTypes(body, items.types) && ok;
    if (type == "iprp") ok = readProperties(body, items.properties) && ok;
    if (type == "idat") items.idat = body;
  });
  return whole && ok;
}

}  // namespace

bool itemDataWithinRoom(const Source& file) {
  Items items;
  if (!readItems(file, items)) return false;
  if (!items.found) return true;
  std::uint64_t w = 1, h = 1;
  for (const auto& [kind, body] : items.properties.list) {
    if (kind != "ispe") continue;
    Reader r(body);
    r.skip(4);
    w = std::max(w, std::min<std::uint64_t>(kMaxPixelSide, r.read(4)));
    h = std::max(h, std::min<std::uint64_t>(kMaxPixelSide, r.read(4)));
  }
  const std::uint64_t room = codedRoom(std::uint32_t(w), std::uint32_t(h));
  for (const auto& [id, at] : items.locations) {
    const std::uint64_t size = at.method == 0 ? file.size() : at.method == 1 ? items.idat.size() : 0;
    std::uint64_t total = 0;
    for (const Extent& x : at.extents) {
      const std::uint64_t begin = at.base + x.offset;
      if (begin < at.base || begin > size) break;  // not readable: the decoder refuses it
      total += std::min(x.length == 0 ? size - begin : x.length, size - begin);
      if (total > room) return false;
    }
  }
  return true;
}

bool derivedImagesFit(const Source& file, std::uint32_t width, std::uint32_t height) {
  Items items;
  if (!readItems(file, items)) return false;
  if (!items.found) return true;
  const std::uint64_t longest = std::max(width, height);
  for (const auto& [id, type] : items.types) {
    if (type != "grid" && type != "iovl") continue;
    auto at = items.locations.find(id);
    if (at == items.locations.end()) return false;
    // The head is enough for a grid's or overlay's canvas.
    std::optional<Bytes> data = itemBytes(at->second, file, items.idat, 32);
    std::uint64_t w = 0, h = 0;
    if (!data || !canvasSize(type, *data, &w, &h)) return false;
    if (w == 0 || h == 0 || w > longest || h > longest || w * h > std::uint64_t{width} * height) {
      return false;
    }
  }
  return true;
}

namespace {

// The coded size of every sequence parameter set among `nals`: NAL units each after a
// big-endian length of `lengthBytes` bytes. False when one is larger than `limitW` x `limitH`.
bool spsWithin(Span nals, int lengthBytes, std::uint64_t limitW, std::uint64_t limitH) {
  Reader r(nals);
  while (r.left() > std::size_t(lengthBytes)) {
    const std::uint64_t length = r.read(lengthBytes);
    if (length > r.left()) break;  // the decoder stops at a cut-short unit too
    const Span nal = nals.subspan(nals.size() - r.left(), std::size_t(length));
    if (auto size = hevcCodedSize(nal); size && (size->first > limitW || size->second > limitH)) {
      return false;
    }
    r.skip(std::size_t(length));
  }
  return true;
}

// The parameter sets of an hvcC record: arrays of NAL units, each unit after a 2-byte length.
bool configWithin(Span hvcc, std::uint64_t limitW, std::uint64_t limitH, int* lengthBytes) {
  Reader r(hvcc);
  r.skip(21);
  *lengthBytes = int(r.read(1) & 3) + 1;
  const std::uint64_t arrays = r.read(1);
  for (std::uint64_t a = 0; a < arrays && r.ok(); ++a) {
    r.skip(1);
    const std::uint64_t units = r.read(2);
    for (std::uint64_t u = 0; u < units && r.ok(); ++u) {
      const std::uint64_t length = r.read(2);
      if (length > r.left()) return false;
      const Span nal = hvcc.subspan(hvcc.size() - r.left(), std::size_t(length));
      if (auto size = hevcCodedSize(nal); size && (size->first > limitW || size->second > limitH)) {
        return false;
      }
      r.skip(std::size_t(length));
    }
  }
  return r.ok();
}

}  // namespace

bool codedImagesFit(const Source& file, std::uint32_t width, std::uint32_t height) {
  const auto roundUp = [](std::uint64_t side) { return (side + 63) / 64 * 64; };
  Items items;
  if (!readItems(file, items)) return false;
  if (!items.found) return true;
  const std::uint64_t longest = std::max(width, height);
  for (const auto& [id, type] : items.types) {
    if (type != "hvc1") continue;
    Span hvcc;
    std::uint64_t w = 0, h = 0;
    for (std::size_t index : items.properties.of[id]) {
      if (index >= items.properties.list.size()) return false;
      const auto& [kind, body] = items.properties.list[index];
      if (kind == "hvcC") hvcc = body;
      if (kind == "ispe") {
        Reader r(body);
        r.skip(4);
        w = r.read(4);
        h = r.read(4);
        if (!r.ok()) return false;
      }
    }
    // Every coded image (a tile, an alpha plane, a thumbnail) is at most the image's size, and
    // its pictures at most the size it declares, each up to whole blocks of 64 x 64 (an encoder
    // may code a picture a little larger and have the container crop it).
    if (w == 0 || h == 0 || w > roundUp(longest) || h > roundUp(longest) ||
        w * h > roundUp(width) * roundUp(height)) {
      return false;
    }
    const std::uint64_t limitW = roundUp(w), limitH = roundUp(h);
    int lengthBytes = 4;
    if (!configWithin(hvcc, limitW, limitH, &lengthBytes)) return false;
    auto at = items.locations.find(id);
    if (at == items.locations.end()) return false;
    // Read up to one byte past the room, to tell an item that overruns it.
    const std::uint64_t room = codedRoom(width, height);
    std::optional<Bytes> data = itemBytes(at->second, file, items.idat, room + 1);
    if (!data || data->size() > room || !spsWithin(*data, lengthBytes, limitW, limitH)) {
      return false;
    }
  }
  return true;
}

}  // namespace platform::image::detail
