/*
 * Overwrites a track's UID inside an existing WebM file without moving a byte. setTrackUid walks
 * the nested elements from the EBML header into the segment with a Walker: element() decodes one
 * header, and each() hands the children of a container to a lambda, one lambda per level. The walk
 * only records where the UID fields lie. Nothing is written until the whole segment has been
 * walked and the new value is known to fit the fields to be changed. An unexpected layout comes
 * back as false, an I/O error as an exception.
 */
#include "screenrecorder/WebmTrackUid.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "plat/Exception.h"

namespace screenrecorder {

namespace {

// Element IDs with their length markers.
constexpr uint32_t kEbml = 0x1A45DFA3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackUid = 0x73C5;
constexpr uint32_t kTags = 0x1254C367;
constexpr uint32_t kTag = 0x7373;
constexpr uint32_t kTargets = 0x63C0;
constexpr uint32_t kTagTrackUid = 0x63C5;
constexpr uint32_t kCrc32 = 0xBF;

struct Element {
  uint32_t id = 0;
  // File offset of the first byte after the element's header.
  int64_t data = 0;
  // -1: unknown (up to the end of what holds it).
  int64_t size = 0;
  int64_t end(int64_t limit) const { return size < 0 ? limit : data + size; }
};

// An unsigned integer field: where its bytes lie and what they hold.
struct UintField {
  int64_t pos = 0;
  int64_t len = 0;
  uint64_t value = 0;
};

// The length of a variable-size integer from its first byte; 0 for none.
size_t vintLength(uint8_t first) {
  // The position of the highest set bit gives the length: 0x80 gives 1, 0x40 gives 2, 0x01 gives
  // 8, and 0x00 has no marker.
  for (size_t n = 1; n <= 8; n++)
    if (first & (0x80 >> (n - 1))) return n;
  return 0;
}

class Walker {
 public:
  explicit Walker(FILE* f) : f_(f) {}

  // Up to n bytes at pos; fewer at the end of the file.
  size_t read(int64_t pos, uint8_t* buf, size_t n) {
    if (::fseeko(f_, off_t(pos), SEEK_SET) != 0) throw plat::SystemException("fseeko", errno);
    const size_t got = std::fread(buf, 1, n, f_);
    // A short read at the end of the file is left to the caller to judge; only a stream error
    // throws.
    if (got < n && std::ferror(f_)) throw plat::SystemException("fread", errno);
    return got;
  }

  void write(int64_t pos, const uint8_t* buf, size_t n) {
    // The seek is also what C requires when a stream goes from reading to writing.
    if (::fseeko(f_, off_t(pos), SEEK_SET) != 0) throw plat::SystemException("fseeko", errno);
    if (std::fwrite(buf, 1, n, f_) != n) throw plat::SystemException("fwrite", errno);
  }

  // The element whose header starts at pos, when it and its data end by limit.
  bool element(int64_t pos, int64_t limit, Element& out) {
    // Room for the longest header accepted: four ID bytes and eight size bytes.
    uint8_t b[12];
    if (limit - pos < 2) return false;
    const size_t n = read(pos, b, size_t(std::min<int64_t>(limit - pos, sizeof b)));
    const size_t idLen = n > 0 ? vintLength(b[0]) : 0;
    if (idLen == 0 || idLen > 4 || idLen >= n) return false;
    const size_t sizeLen = vintLength(b[idLen]);
    if (sizeLen == 0 || idLen + sizeLen > n) return false;
    out.id = 0;
    for (size_t i = 0; i < idLen; i++) out.id = out.id << 8 | b[i];
    // The marker bit is masked off the size, though it stays in the ID. For 0x40 0x20 the length
    // is 2, 0x40 & 0x3F is 0, and the size becomes 32.
    uint64_t size = b[idLen] & (0xFF >> sizeLen);
    // All value bits set means an unknown size. With eight bytes the mask is 0, so the seven bytes
    // after the first decide.
    bool unknown = size == (0xFFu >> sizeLen);
    for (size_t i = 1; i < sizeLen; i++) {
      size = size << 8 | b[idLen + i];
      unknown = unknown && b[idLen + i] == 0xFF;
    }
    out.data = pos + int64_t(idLen + sizeLen);
    if (unknown) {
      out.size = -1;
    } else {
      // Compared with the space left rather than added to the offset, so that a huge size cannot
      // overflow.
      if (size > uint64_t(limit - out.data)) return false;
      out.size = int64_t(size);
    }
    return true;
  }

  // Calls fn on each child; false when a child does not read or fn says so.
  template <typename Fn>
  bool each(const Element& parent, int64_t limit, Fn&& fn) {
    const int64_t end = parent.end(limit);
    for (int64_t pos = parent.data; pos < end;) {
      Element e;
      // After a child of unknown size the next sibling cannot be located. The segment itself may
      // have one, since end() then falls back to the limit.
      if (!element(pos, end, e) || e.size < 0) return false;
      if (e.id == kCrc32) return false;
      if (!fn(e)) return false;
      pos = e.data + e.size;
    }
    return true;
  }

  bool uint(const Element& e, UintField& out) {
    uint8_t b[8];
    // An empty field is refused too: it has no byte to rewrite in place.
    if (e.size < 1 || e.size > 8 || read(e.data, b, size_t(e.size)) != size_t(e.size)) return false;
    out.pos = e.data;
    out.len = e.size;
    out.value = 0;
    for (int64_t i = 0; i < e.size; i++) out.value = out.value << 8 | b[i];
    return true;
  }

  void writeUint(const UintField& field, uint64_t value) {
    uint8_t b[8];
    // Big-endian, filled from the last byte. Higher bytes beyond the field's length are dropped
    // silently, so fits() has to be checked first.
    for (int64_t i = field.len - 1; i >= 0; i--, value >>= 8) b[i] = uint8_t(value);
    write(field.pos, b, size_t(field.len));
  }

 private:
  FILE* f_;
};

bool fits(const UintField& field, uint64_t value) {
  // Eight bytes hold any value, and shifting by 64 would be undefined. 0xDEADBEEF fits four bytes,
  // but in three it leaves 0xDE over.
  return field.len >= 8 || value >> (8 * field.len) == 0;
}

}  // namespace

bool setTrackUid(FILE* file, uint64_t uid) {
  if (std::fflush(file) != 0) throw plat::SystemException("fflush", errno);
  if (::fseeko(file, 0, SEEK_END) != 0) throw plat::SystemException("fseeko", errno);
  const int64_t fileEnd = ::ftello(file);
  if (fileEnd < 0) throw plat::SystemException("ftello", errno);

  Walker w(file);
  Element head, segment;
  if (!w.element(0, fileEnd, head) || head.id != kEbml || head.size < 0) return false;
  if (!w.element(head.data + head.size, fileEnd, segment) || segment.id != kSegment) return false;

  // A CRC-32 anywhere on the way makes `each` refuse: it would no longer hold.
  std::optional<UintField> track;
  std::vector<UintField> targets;
  const auto inTracks = [&](const Element& entry) {
    // Returning true skips an entry without ending the walk, so the first UID found is kept.
    if (entry.id != kTrackEntry || track) return true;
    return w.each(entry, fileEnd, [&](const Element& f) {
      if (f.id != kTrackUid || track) return true;
      UintField u;
      if (!w.uint(f, u)) return false;
      track = u;
      return true;
    });
  };
  const auto inTags = [&](const Element& tag) {
    if (tag.id != kTag) return true;
    return w.each(tag, fileEnd, [&](const Element& t) {
      if (t.id != kTargets) return true;
      return w.each(t, fileEnd, [&](const Element& f) {
        if (f.id != kTagTrackUid) return true;
        UintField u;
        if (!w.uint(f, u)) return false;
        targets.push_back(u);
        return true;
      });
    });
  };
  // Tags may precede Tracks, so targets are gathered whatever UID they name and compared only
  // after the walk.
  const bool read = w.each(segment, fileEnd, [&](const Element& e) {
    if (e.id == kTracks) return w.each(e, fileEnd, inTracks);
    if (e.id == kTags) return w.each(e, fileEnd, inTags);
    return true;
  });
  if (!read || !track || !fits(*track, uid)) return false;
  std::vector<UintField> naming;
  for (const UintField& t : targets) {
    if (t.value != track->value) continue;
    // Refused before the first write, so that track and tags never end up naming different UIDs.
    if (!fits(t, uid)) return false;
    naming.push_back(t);
  }

  w.writeUint(*track, uid);
  for (const UintField& t : naming) w.writeUint(t, uid);
  if (std::fflush(file) != 0) throw plat::SystemException("fflush", errno);
  return true;
}

}  // namespace screenrecorder
