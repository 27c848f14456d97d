#include "hosted/Package.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <vector>

#include "crypto/Sha.h"
#include "plat/Assert.h"
#include "plat/File.h"
#include "plat/TransactedFile.h"
#include "rdr/FileOutStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace hosted {

namespace {

constexpr int64_t kMinPackage = 20;
constexpr int64_t kWindow = 1024;
constexpr int64_t kWindowStep = kWindow - 4;

uint32_t load32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct Fd {
  explicit Fd(const char* path) : fd(plat::fileOpenFd(path, O_RDONLY | O_CLOEXEC)) {}
  ~Fd() { close(fd); }
  // n bytes at the offset; false when the file ends first.
  bool readAt(int64_t offset, void* buf, size_t n) const {
    size_t done = 0;
    while (done < n) {
      ssize_t r = plat::checkSysCall(
          pread(fd, static_cast<uint8_t*>(buf) + done, n - done, static_cast<off_t>(offset + done)),
          "Reading package");
      if (r == 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }
  int fd;
};

// The package's length when a valid one starts at c with avail bytes to the end.
int64_t checkCandidate(const Fd& file, int64_t c, int64_t avail) {
  if (avail < kMinPackage) return -1;
  uint8_t head[8], tail[8];
  if (!file.readAt(c, head, 8) || load32(head) != kPackageHeaderMagic) return -1;
  int64_t n = load32(head + 4);
  if (n < kMinPackage || n > avail) return -1;
  if (!file.readAt(c + n - 8, tail, 8)) return -1;
  if (load32(tail) != n || load32(tail + 4) != kPackageTrailerMagic) return -1;
  return n;
}

void put32(rdr::OutStream& out, uint32_t v) { out.writeU32(v); }

}  // namespace

PackageException::PackageException(const char* fmt, ...) : plat::Exception() {
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
  setType("PackageException");
}

PackageException::~PackageException() = default;

PackageReader::PackageReader(const char* path) {
  Fd file(path);
  off_t size = lseek(file.fd, 0, SEEK_END);
  plat::checkSysCall(size, "Seeking in package");
  int64_t s = size;
  if (s < kMinPackage) throw PackageException("Package is too small");
  int64_t at = -1, length = -1;
  uint8_t tail[8];
  if (file.readAt(s - 8, tail, 8) && load32(tail + 4) == kPackageTrailerMagic &&
      load32(tail) <= s) {
    length = checkCandidate(file, s - load32(tail), load32(tail));
    if (length >= 0) at = s - length;
  }
  std::vector<uint8_t> window(kWindow);
  for (int64_t o = 0; at < 0 && o < s; o += kWindowStep) {
    int64_t len = s - o < kWindow ? s - o : kWindow;
    if (len < kMinPackage) break;
    if (!file.readAt(o, window.data(), static_cast<size_t>(len))) break;
    for (int64_t p = 0; p + 4 <= len; p++) {
      if (load32(window.data() + p) != kPackageHeaderMagic) continue;
      length = checkCandidate(file, o + p, s - (o + p));
      if (length >= 0) {
        at = o + p;
        break;
      }
    }
  }
  if (at < 0 || length > INT32_MAX) throw PackageException("Malformed package file");
  std::vector<uint8_t> bytes(static_cast<size_t>(length - 8));
  if (!file.readAt(at + 8, bytes.data(), bytes.size())) throw rdr::EndOfStream();
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  readSections(in, false);
}

PackageReader::PackageReader(Bytes, const void* data, size_t length, bool secure) {
  if (length > INT32_MAX) throw PackageException("Malformed package file");
  rdr::MemInStream in(data, static_cast<int32_t>(length));
  in.skip(8);
  readSections(in, secure);
}

// The list is always read from memory, so a length is checked against the
// bytes there before anything is allocated for it.
void PackageReader::readSections(rdr::InStream& in, bool secure) {
  std::map<std::string, plat::MBuf> sections;
  for (;;) {
    uint32_t nameLength = in.readU32();
    if (nameLength == 0) break;
    if (nameLength > kPackageMaxNameLength) throw PackageException("Invalid Section Name");
    char name[kPackageMaxNameLength + 1];
    in.copyBytes(name, static_cast<int32_t>(nameLength));
    name[nameLength] = '\0';
    if (strlen(name) != nameLength) throw PackageException("Invalid Section Name");
    if (sections.count(name))
      throw PackageException("Duplicate section (%s) found in package", name);
    uint32_t dataLength = in.readU32();
    // Whatever a length claims, no more is taken than the bytes there.
    if (dataLength > static_cast<uint32_t>(in.nUnread())) throw rdr::EndOfStream();
    plat::MBuf data;
    data.setSecure(secure);
    if (dataLength) {
      data.assign(0, nullptr, static_cast<int32_t>(dataLength));
      in.copyBytes(data.data(), static_cast<int32_t>(dataLength));
    }
    sections.emplace(name, std::move(data));
  }
  sections_ = std::move(sections);
}

const plat::MBuf& PackageReader::getSection(const char* name) const {
  auto it = sections_.find(name);
  if (it == sections_.end()) throw PackageException("%s package does not exist", name);
  return it->second;
}

plat::MBuf PackageReader::checksum() const {
  // Digested section by section: no copy of a section (a key, perhaps) is
  // left unwiped.
  crypto::Sha sha(160, true);
  for (const auto& [name, data] : sections_) {
    sha.update(name.size(), name.data());
    sha.update(static_cast<size_t>(data.size()), data.data());
  }
  plat::MBuf digest;
  digest.assign(0, nullptr, static_cast<int32_t>(sha.digestLen()));
  sha.final(digest.data(), sha.digestLen());
  return digest;
}

void PackageWriter::addSection(const char* name, const void* data, size_t length) {
  PLAT_ASSERT(name && *name && "packageName");
  plat::MBuf copy;
  copy.assign(static_cast<int32_t>(length), static_cast<const uint8_t*>(data));
  sections_[name] = std::move(copy);
}

void PackageWriter::write(rdr::OutStream& out) const {
  uint32_t n = 20;
  for (const auto& [name, data] : sections_)
    n += 8 + static_cast<uint32_t>(name.size()) + static_cast<uint32_t>(data.size());
  put32(out, kPackageHeaderMagic);
  put32(out, n);
  for (const auto& [name, data] : sections_) {
    put32(out, static_cast<uint32_t>(name.size()));
    out.writeBytes(name.data(), static_cast<int32_t>(name.size()));
    put32(out, static_cast<uint32_t>(data.size()));
    out.writeBytes(data.data(), data.size());
  }
  put32(out, 0);
  put32(out, n);
  put32(out, kPackageTrailerMagic);
  out.flush();
}

void PackageWriter::write(const char* path, bool priv) const {
  plat::TransactedFile file(path, priv ? plat::FilePtr::kPrivate : 0);
  {
    rdr::FileOutStream out(file.get(), false);
    write(out);
  }
  file.commit();
}

}  // namespace hosted
