#include "fops/DirEntry.h"

#include <cstring>
#include <utility>

#include "fops/Path.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Utf8.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace fops {

namespace {

plat::IntParameter gMaxDirEntries("_MaxDirEntries", "", 1048576, true, nullptr, 0, 2147483647);

constexpr int32_t kMaxNameLength = 1024;
constexpr size_t kMaxAttrLength = 65535;
// Room reserved ahead of a list's entries: the count is the peer's word,
// so the list grows as the entries themselves arrive.
constexpr int32_t kListReserve = 1024;

// A short string (u8 length) into a std::string, bad UTF-8 repaired. The
// repair may lengthen the text: it stops at the wire's limit, on a
// character boundary, so that what was read can be written again.
void readShortText(rdr::InStream& in, std::string& text) {
  int n = in.readU8();
  text.resize(static_cast<size_t>(n));
  in.copyBytes(text.data(), n);
  if (!plat::isValidUtf8(text.data(), text.data() + n))
    text = plat::toValidUtf8(text.data(), text.data() + n, 255).c_str();
}

void writeShortText(rdr::OutStream& out, const std::string& text) {
  size_t n = text.size() < 255 ? text.size() : 255;
  out.writeU8(static_cast<uint8_t>(n));
  out.writeBytes(text.data(), static_cast<int32_t>(n));
}

bool sameText(const plat::String& a, const plat::String& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
  return std::strcmp(a.get(), b.get()) == 0;
}

}  // namespace

DirEntry::DirEntry(const char* n, uint32_t f) : name(n), flags(f) { checkPathElement(n, 0); }

void DirEntry::write(rdr::OutStream& out) const {
  PLAT_ASSERT_THROW(osAttrs.size() < 256);
  for (const OsAttr& a : osAttrs) PLAT_ASSERT_THROW(a.data.size() <= kMaxAttrLength);
  out.writeString(name.get());
  out.writeU64(size);
  out.writeU64(static_cast<uint64_t>(created));
  out.writeU64(static_cast<uint64_t>(accessed));
  out.writeU64(static_cast<uint64_t>(modified));
  out.writeU32(flags);
  out.writeU8(static_cast<uint8_t>(osAttrs.size()));
  for (const OsAttr& a : osAttrs) {
    writeShortText(out, a.name);
    out.writeU16(static_cast<uint16_t>(a.data.size()));
    out.writeBytes(a.data.data(), static_cast<int32_t>(a.data.size()));
  }
}

void DirEntry::read(rdr::InStream& in, bool allowEmptyName) {
  uint32_t nameLength = in.readU32();
  if (nameLength > uint32_t(kMaxNameLength)) throw rdr::StringTooLongException();
  name = in.readStringBytes(static_cast<int32_t>(nameLength));
  if (!plat::isValidUtf8(name.get(), name.get() + nameLength))
    name = plat::toValidUtf8(name.get(), name.get() + nameLength, kMaxNameLength);
  size = in.readU64();
  created = static_cast<int64_t>(in.readU64());
  accessed = static_cast<int64_t>(in.readU64());
  modified = static_cast<int64_t>(in.readU64());
  flags = in.readU32();
  int blocks = in.readU8();
  osAttrs.clear();
  osAttrs.reserve(blocks);
  for (int i = 0; i < blocks; i++) {
    OsAttr& a = osAttrs.emplace_back();
    readShortText(in, a.name);
    int32_t length = in.readU16();
    a.data.resize(static_cast<size_t>(length));
    in.copyBytes(a.data.data(), length);
  }
  if (allowEmptyName) {
    if (name.get() && !*name.get()) name.reset();
  } else {
    // Repaired above: only the other rules are left to check.
    checkPathElementUtf8(name.get(), name.length(), 0);
  }
}

void DirEntry::writeList(const std::vector<DirEntry>& list, rdr::OutStream& out) {
  out.writeU32(static_cast<uint32_t>(list.size()));
  for (const DirEntry& e : list) e.write(out);
}

void DirEntry::readList(std::vector<DirEntry>& list, rdr::InStream& in, ListProgress& progress) {
  if (progress.idle()) {
    int32_t count = in.readS32();
    int32_t maxDirEntries = gMaxDirEntries;
    if (count < 0 || count >= maxDirEntries)
      throw PLAT_PROTOCOL_ERROR("Bad directory entry count %d", count);
    in.setCheckpoint();
    list.clear();
    list.reserve(count < kListReserve ? count : kListReserve);
    progress.count = count;
    progress.position = 0;
  }
  while (progress.position < progress.count) {
    // Read in place; an entry cut short by the stream is dropped and read
    // again from the checkpoint.
    DirEntry& e = list.emplace_back();
    try {
      e.read(in, false);
    } catch (...) {
      list.pop_back();
      throw;
    }
    in.setCheckpoint();
    progress.position++;
  }
  progress.position = -1;
}

const DirEntry* DirEntry::find(const std::vector<DirEntry>& list, const char* n) {
  plat::String wanted(n);
  for (const DirEntry& e : list)
    if (sameText(e.name, wanted)) return &e;
  return nullptr;
}

bool operator==(const DirEntry& a, const DirEntry& b) {
  return sameText(a.name, b.name) && a.flags == b.flags && a.size == b.size &&
         a.created == b.created && a.accessed == b.accessed && a.modified == b.modified &&
         a.osAttrs == b.osAttrs;
}

bool isUnixAttr(const OsAttr& attr) { return attr.data.size() == 2 && attr.name == "UNIX"; }

OsAttr makeUnixAttr(uint16_t mode) {
  const char bytes[2] = {static_cast<char>(mode >> 8), static_cast<char>(mode)};
  return OsAttr("UNIX", bytes, 2);
}

uint16_t unixMode(const DirEntry& entry) {
  for (const OsAttr& a : entry.osAttrs)
    if (isUnixAttr(a)) return static_cast<uint16_t>((uint8_t(a.data[0]) << 8) | uint8_t(a.data[1]));
  bool readOnly = entry.flags & DirEntry::ReadOnly;
  if (entry.isDir()) return readOnly ? 0555 : 0755;
  return readOnly ? 0444 : 0644;
}

bool isPrivateMode(const DirEntry& entry) { return (unixMode(entry) & 077) == 0; }

plat::IntParameter& maxDirEntriesParam() { return gMaxDirEntries; }

}  // namespace fops
