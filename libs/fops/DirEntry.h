#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/String.h"

namespace plat {
class IntParameter;
}
namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace fops {

// A block of operating-system attributes carried with an entry: a name of
// at most 255 bytes and at most 65535 bytes of data. Only the "UNIX" block
// (the 16-bit st_mode, big-endian) is made and read here; others travel
// unchanged. Short names and data live inside the object, so the usual
// entry costs no allocation for its block.
struct OsAttr {
  std::string name;
  std::string data;

  OsAttr() = default;
  OsAttr(const char* name, const void* bytes, size_t length)
      : name(name), data(static_cast<const char*>(bytes), length) {}
  bool operator==(const OsAttr&) const = default;
};

// One file or folder as the file-operations protocol describes it.
struct DirEntry {
  enum Flags : uint32_t {
    Directory = 1,
    Hidden = 2,
    ReadOnly = 4,
    HasSubfolders = 8,
    Unlistable = 16,  // a folder whose contents could not be listed
  };

  // Where a list being read stands between calls that ran out of input.
  struct ListProgress {
    int32_t position = -1;  // -1: no list under way; the count comes next
    int32_t count = 0;
    bool idle() const { return position < 0; }
  };

  plat::String name;  // one path element; may be absent
  uint32_t flags = 0;
  uint64_t size = 0;
  int64_t created = 0;  // time values: 100 ns ticks since 1601
  int64_t accessed = 0;
  int64_t modified = 0;
  std::vector<OsAttr> osAttrs;

  DirEntry() = default;
  // The name must be a valid path element (BadPath otherwise).
  DirEntry(const char* name, uint32_t flags);

  bool isDir() const { return flags & Directory; }

  // Throws plat::AssertionFail for 256 blocks or more, or a block of more
  // than 65535 bytes, before anything is written.
  void write(rdr::OutStream& out) const;
  // Reads one entry (a name of at most 1024 bytes). With allowEmptyName an
  // empty name becomes absent; without, the name must be a valid element.
  void read(rdr::InStream& in, bool allowEmptyName);

  // A u32 count, then the entries.
  static void writeList(const std::vector<DirEntry>& list, rdr::OutStream& out);
  // Reads a list, resumable: when the stream runs out the entries read so
  // far stay in the list and the next call with the same progress goes on
  // with the first one missing. The list grows as entries arrive; a count
  // that is negative or not below _MaxDirEntries is a protocol error.
  static void readList(std::vector<DirEntry>& list, rdr::InStream& in, ListProgress& progress);
  // The first entry of that name (two absent names match), or null.
  static const DirEntry* find(const std::vector<DirEntry>& list, const char* name);
};

bool operator==(const DirEntry& a, const DirEntry& b);

// The mode of the first "UNIX" block of exactly two bytes; without one, 0755
// for a folder and 0644 for a file (0555 and 0444 when read-only).
uint16_t unixMode(const DirEntry& entry);
// Nothing granted to group and others.
bool isPrivateMode(const DirEntry& entry);
OsAttr makeUnixAttr(uint16_t mode);
bool isUnixAttr(const OsAttr& attr);

// "_MaxDirEntries": entry lists must be shorter than this.
plat::IntParameter& maxDirEntriesParam();

}  // namespace fops
