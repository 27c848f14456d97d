#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace hosted {

// A configuration package: named binary sections between a header and a
// trailer, possibly embedded anywhere inside a larger file.
class PackageException : public plat::Exception {
 public:
  PackageException(const char* fmt, ...) PLAT_PRINTF(2, 3);
  ~PackageException() override;
};

constexpr uint32_t kPackageHeaderMagic = 0x2EBEDEE0;
constexpr uint32_t kPackageTrailerMagic = 0xF104EACE;
constexpr int kPackageMaxNameLength = 63;

class PackageReader {
 public:
  struct Bytes {};
  // Finds the package in the file by its trailer, else by scanning for its header.
  explicit PackageReader(const char* path);
  // A package in memory: its first 8 bytes are skipped unchecked, the
  // section list follows, the trailer is not examined. With secure, every
  // section is held in a buffer that is wiped when freed (packages that
  // may carry a private key).
  PackageReader(Bytes, const void* data, size_t length, bool secure = false);

  // Throws "<name> package does not exist" when absent.
  const plat::MBuf& getSection(const char* name) const;
  bool hasSection(const char* name) const { return sections_.count(name) != 0; }
  const std::map<std::string, plat::MBuf>& sections() const { return sections_; }
  // SHA-1 over every section's name and data, in name order.
  plat::MBuf checksum() const;

 private:
  void readSections(rdr::InStream& in, bool secure);

  std::map<std::string, plat::MBuf> sections_;
};

class PackageWriter {
 public:
  // Replaces the data of a section of the same name.
  void addSection(const char* name, const void* data, size_t length);
  void addSection(const char* name, const plat::MBuf& data) {
    addSection(name, data.data(), static_cast<size_t>(data.size()));
  }
  void write(rdr::OutStream& out) const;
  // Replaces the file whole: readers see the old package or the new one.
  void write(const char* path, bool priv = false) const;

 private:
  std::map<std::string, plat::MBuf> sections_;
};

}  // namespace hosted
