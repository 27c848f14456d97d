/*
 * Turns DataTypesVariant values into the channel encoding and back. A value is a type byte
 * followed by its payload; counts go through WriteSize and ReadSize, and lists and maps recurse
 * through WriteValue and ReadValue. The two directions must mirror each other byte for byte,
 * padding included, since nothing marks where a value ends. Storage for incoming data grows in
 * bounded pieces as bytes arrive, and a per-thread count limits how deep a read may nest.
 */
#include "zitherWrapper/StandardCodecSerializer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

#include "plat/Assert.h"

namespace ztw {

static_assert(std::endian::native == std::endian::little,
              "the channel encoding is little-endian and elements are moved as blocks");

namespace {

// The type bytes on the wire, numbered apart from DataTypesVariant::Kind: a list is kind 10 but
// type 12, and a bool has two types and no payload. WriteValue and ReadValueOfType translate
// between the two.
enum Type : uint8_t {
  kTNull = 0,
  kTTrue = 1,
  kTFalse = 2,
  kTInt32 = 3,
  kTInt64 = 4,
  kTLargeInt = 5,
  kTDouble = 6,
  kTString = 7,
  kTBytes = 8,
  kTInt32List = 9,
  kTInt64List = 10,
  kTDoubleList = 11,
  kTList = 12,
  kTMap = 13,
  kTFloatList = 14,
};

// Elements are read in pieces no larger than what the stream holds at the
// moment, so a count from outside never decides an allocation by itself.
constexpr int32_t kMinChunk = 4096;

// Pads relative to the start of the whole stream, not of the value. At length 13 and width 8, 13 %
// 8 is 5, so 3 zero bytes bring it to 16; the outer modulo turns a full 8 into 0 when the length
// is aligned already. The reader's pos() must therefore count from the same origin.
void writeAlignment(rdr::OutStream& out, int width) {
  int pad = (width - out.length() % width) % width;
  for (int i = 0; i < pad; i++) out.writeU8(0);
}

void readAlignment(rdr::InStream& in, int width) {
  int pad = (width - in.pos() % width) % width;
  if (pad) in.skip(pad);
}

template <typename T>
void writeLE(rdr::OutStream& out, T v) {
  out.writeBytes(&v, sizeof v);
}

template <typename T>
T readLE(rdr::InStream& in) {
  T v;
  // The short way applies when the stream's window holds the whole value; otherwise copyBytes
  // gathers it. Integers carry no padding, so the bytes may sit at an unaligned address and are
  // copied out rather than read through a T pointer.
  if (in.nUnread() >= static_cast<int32_t>(sizeof v))
    std::memcpy(&v, in.consume(sizeof v), sizeof v);
  else
    in.copyBytes(&v, sizeof v);
  return v;
}

void writeSizeChecked(size_t n, rdr::OutStream& out) {
  PLAT_ASSERTF(n <= std::numeric_limits<uint32_t>::max(), "size %zu", n);
  StandardCodecSerializer::WriteSize(static_cast<uint32_t>(n), out);
}

template <typename T>
void writeTyped(const std::vector<T>& v, rdr::OutStream& out, bool align) {
  writeSizeChecked(v.size(), out);
  // The padding follows the count and is written for an empty list too. For a list of two int64
  // values at the start of a stream, type and count take 2 bytes, 6 bytes of padding follow, and
  // the elements begin at 8.
  if (align) writeAlignment(out, sizeof(T));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(v.data());
  size_t left = v.size() * sizeof(T);
  while (left > 0) {
    // Blocks are cut by bytes to fit an int32_t length; a cut inside an element does no harm, as
    // the bytes still follow each other.
    int32_t n = left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
    out.writeBytes(p, n);
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// How many more elements of the given width to take in this round.
uint32_t nextChunk(rdr::InStream& in, uint32_t left, size_t width) {
  // Takes all whole elements already unread, but at least 4096 so that the loop advances when the
  // window is empty. A count of 1,000,000 eight-byte elements with 80 bytes unread gives 10
  // available, so this round takes 4096 (32 KiB), and the vector grows further only after those
  // have been read.
  size_t avail = static_cast<size_t>(in.nUnread()) / width;
  size_t n = avail > static_cast<size_t>(kMinChunk) ? avail : static_cast<size_t>(kMinChunk);
  return n < left ? static_cast<uint32_t>(n) : left;
}

template <typename T>
std::vector<T> readTyped(rdr::InStream& in, bool align) {
  uint32_t count = StandardCodecSerializer::ReadSize(in);
  if (align) readAlignment(in, sizeof(T));
  std::vector<T> v;
  uint32_t left = count;
  while (left > 0) {
    uint32_t n = nextChunk(in, left, sizeof(T));
    size_t at = v.size();
    v.resize(at + n);
    // The byte count fits an int32_t: n elements either lie within the unread window or number at
    // most 4096.
    in.copyBytes(v.data() + at, static_cast<int32_t>(n * sizeof(T)));
    left -= n;
  }
  return v;
}

// A text is cut at its first NUL: a held string never contains one. With
// an arena, the text lives there (see MapArena).
plat::String textOf(const char* p, size_t n, MapArena* arena) {
  // The five bytes "ab", NUL, "cd" give the text "ab"; the caller has consumed all five, so the
  // stream stays in step.
  if (n > 0)
    if (const void* nul = std::memchr(p, 0, n))
      n = static_cast<size_t>(static_cast<const char*>(nul) - p);
  // copyText may decline a long text, which then goes to the heap. A key read with an arena can
  // thus hold either sort, and dropArenaText tells them apart by address.
  if (arena)
    if (char* text = arena->copyText(p, n)) return plat::String::adopt(text);
  char* text = new char[n + 1];
  if (n > 0) std::memcpy(text, p, n);
  text[n] = '\0';
  return plat::String::adopt(text);
}

plat::String readText(rdr::InStream& in, MapArena* arena = nullptr) {
  uint32_t size = StandardCodecSerializer::ReadSize(in);
  // Usually the whole text lies in the stream's window already.
  if (size <= static_cast<uint32_t>(in.nUnread())) {
    const char* p = reinterpret_cast<const char*>(in.consume(static_cast<int32_t>(size)));
    // p points into the stream's window, so the text is copied before anything else is read.
    return textOf(p, size, arena);
  }
  std::vector<char> bytes;
  uint32_t left = size;
  while (left > 0) {
    uint32_t n = nextChunk(in, left, 1);
    size_t at = bytes.size();
    bytes.resize(at + n);
    in.copyBytes(bytes.data() + at, static_cast<int32_t>(n));
    left -= n;
  }
  return textOf(bytes.data(), bytes.size(), arena);
}

// A map's key whose text comes from the map's arena gives it up if it goes
// without having been moved into the map.
struct ArenaKey {
  ArenaKey(DataTypesVariant& k, MapArena& a) : key(k), arena(a) {}
  ~ArenaKey() { key.dropArenaText(arena); }
  ArenaKey(const ArenaKey&) = delete;
  ArenaKey& operator=(const ArenaKey&) = delete;
  DataTypesVariant& key;
  MapArena& arena;
};

// Shared by all readers; while it is null, unknown types are reported on stderr.
void (*unknownTypeReport)(uint8_t) = nullptr;

// Counts the nesting of lists and maps being read on this thread.
thread_local int readDepth = 0;

// Lives as long as one list or map is being read. Its destructor also runs when an exception
// unwinds the read, so the thread's next read starts from the right depth.
struct DepthGuard {
  DepthGuard() {
    // Checked before counting up: a constructor that throws gets no destructor call, so an
    // increment made first would never be undone.
    if (readDepth >= StandardCodecSerializer::kMaxDepth) throw NestingTooDeep();
    readDepth++;
  }
  ~DepthGuard() { readDepth--; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace

void StandardCodecSerializer::setUnknownTypeReportForTest(void (*report)(uint8_t type)) {
  unknownTypeReport = report;
}

StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  static StandardCodecSerializer instance;
  return instance;
}

StandardCodecSerializer::~StandardCodecSerializer() = default;

// Sizes up to 253 take one byte; 254 and 255 are markers for a 16-bit or 32-bit size behind them.
// So 253 is a single byte, 300 is 254 then 2C 01, and 70000 is 255 then 70 11 01 00.
void StandardCodecSerializer::WriteSize(uint32_t size, rdr::OutStream& out) {
  if (size < 254) {
    out.writeU8(static_cast<uint8_t>(size));
  } else if (size <= 0xffff) {
    out.writeU8(254);
    writeLE(out, static_cast<uint16_t>(size));
  } else {
    out.writeU8(255);
    writeLE(out, size);
  }
}

// Returns the count as sent, whatever it claims; callers limit what they allocate for it.
uint32_t StandardCodecSerializer::ReadSize(rdr::InStream& in) {
  uint8_t b = in.readU8();
  if (b < 254) return b;
  if (b == 254) return readLE<uint16_t>(in);
  return readLE<uint32_t>(in);
}

void StandardCodecSerializer::WriteValue(const DataTypesVariant& value, rdr::OutStream& out) const {
  using V = DataTypesVariant;
  switch (value.kind()) {
    case V::kNull:
      out.writeU8(kTNull);
      return;
    case V::kBool:
      out.writeU8(value.getBool() ? kTTrue : kTFalse);
      return;
    case V::kInt32:
      out.writeU8(kTInt32);
      writeLE(out, value.getInt32());
      return;
    case V::kInt64:
      out.writeU8(kTInt64);
      writeLE(out, value.getInt64());
      return;
    case V::kDouble:
      out.writeU8(kTDouble);
      writeAlignment(out, 8);
      writeLE(out, value.getDouble());
      return;
    case V::kString: {
      const plat::String& s = value.getString();
      // A null text has no type of its own and reads back as kNull, not as kString.
      if (s.isNull()) {
        out.writeU8(kTNull);
        return;
      }
      out.writeU8(kTString);
      size_t n = s.length();
      writeSizeChecked(n, out);
      out.writeBytes(s.get(), static_cast<int32_t>(n));
      return;
    }
    case V::kByteList:
      out.writeU8(kTBytes);
      writeTyped(value.getByteList(), out, false);
      return;
    case V::kInt32List:
      out.writeU8(kTInt32List);
      writeTyped(value.getInt32List(), out, true);
      return;
    case V::kInt64List:
      out.writeU8(kTInt64List);
      writeTyped(value.getInt64List(), out, true);
      return;
    case V::kDoubleList:
      out.writeU8(kTDoubleList);
      writeTyped(value.getDoubleList(), out, true);
      return;
    case V::kFloatList:
      out.writeU8(kTFloatList);
      writeTyped(value.getFloatList(), out, true);
      return;
    case V::kList: {
      const V::List& list = value.getList();
      out.writeU8(kTList);
      writeSizeChecked(list.size(), out);
      for (const V& e : list) WriteValue(e, out);
      return;
    }
    case V::kMap: {
      const V::Map& map = value.getMap();
      out.writeU8(kTMap);
      writeSizeChecked(map.size(), out);
      // The map walks in key order, which lets the reader insert at the end without a search.
      for (const auto& [k, v] : map) {
        WriteValue(k, out);
        WriteValue(v, out);
      }
      return;
    }
  }
  // Only a value emptied by a failed assignment holds no kind.
  PLAT_ASSERT(false);
}

DataTypesVariant StandardCodecSerializer::ReadValue(rdr::InStream& in) const {
  uint8_t type = in.readU8();
  return ReadValueOfType(type, in);
}

// Takes a type byte that has already been consumed, because the map branch must see a key's type
// before deciding where its text goes.
DataTypesVariant StandardCodecSerializer::ReadValueOfType(uint8_t type, rdr::InStream& in) const {
  using V = DataTypesVariant;
  switch (type) {
    case kTNull:
      return V();
    case kTTrue:
      return V(true);
    case kTFalse:
      return V(false);
    case kTInt32:
      return V(readLE<int32_t>(in));
    case kTInt64:
      return V(readLE<int64_t>(in));
    // A large integer arrives as text and becomes a kString value; written again, it goes out as
    // kTString.
    case kTLargeInt:
    case kTString:
      return V(readText(in));
    case kTDouble:
      readAlignment(in, 8);
      return V(readLE<double>(in));
    case kTBytes:
      return V(readTyped<uint8_t>(in, false));
    case kTInt32List:
      return V(readTyped<int32_t>(in, true));
    case kTInt64List:
      return V(readTyped<int64_t>(in, true));
    case kTDoubleList:
      return V(readTyped<double>(in, true));
    case kTFloatList:
      return V(readTyped<float>(in, true));
    case kTList: {
      DepthGuard depth;
      uint32_t count = ReadSize(in);
      V::List list;
      // Every element takes at least its type byte.
      list.reserve(std::min<size_t>(count, static_cast<size_t>(in.nUnread())));
      for (uint32_t i = 0; i < count; i++) list.push_back(ReadValue(in));
      return V(std::move(list));
    }
    case kTMap: {
      DepthGuard depth;
      uint32_t count = ReadSize(in);
      // Every entry takes at least two type bytes.
      const size_t first = std::min<size_t>(count, static_cast<size_t>(in.nUnread()) / 2);
      MapArena* arena = MapArena::create(first);
      // The hold that create() gives passes to the map's allocator, so no release is due here. The
      // map is declared before the keys and outlives them when a read throws, keeping the arena
      // there for their cleanup.
      V::Map map(V::Map::key_compare(), V::Map::allocator_type::adopting(arena));
      for (uint32_t i = 0; i < count; i++) {
        uint8_t keyType = in.readU8();
        // Only a key that is itself a text uses the arena. Texts in values or inside a list key go
        // to the heap, since the allocator's destroy() looks at the key alone.
        V key = keyType == kTString || keyType == kTLargeInt ? V(readText(in, arena))
                                                             : ReadValueOfType(keyType, in);
        // Declared after key and so destroyed before it: if reading the value throws, the arena's
        // text is given up before key's destructor could free it.
        ArenaKey held(key, *arena);
        V val = ReadValue(in);
        // The first pair of a key stays. Keys usually arrive in order: the
        // hint at the end then costs one comparison and no search.
        map.emplace_hint(map.end(), std::move(key), std::move(val));
      }
      return V(std::move(map));
    }
    default:
      // An unknown type reads as null instead of throwing; a report function replaces the stderr
      // message.
      if (unknownTypeReport) {
        unknownTypeReport(type);
        return V();
      }
      std::fprintf(stderr, "Unknown type in StandardCodecSerializer::ReadValueOfType: %u\n",
                   static_cast<unsigned>(type));
      return V();
  }
}

}  // namespace ztw
