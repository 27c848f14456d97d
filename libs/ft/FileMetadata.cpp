#include "ft/FileMetadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plat/Time.h"
#include "plat/Utf8.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace ft {

namespace {

// Limits on what a peer may announce in one entry (docs/protocol/file-share.md).
constexpr uint32_t kMaxAttributes = 16;
constexpr uint32_t kMaxAttributeLength = 4096;

uint64_t ticksFromTimespec(const struct timespec& ts) {
  int64_t t = plat::timeFromUnix(ts.tv_sec);
  return static_cast<uint64_t>(t + ts.tv_nsec / 100);
}

// Reads a local file from an offset, ending with rdr::EndOfStream.
class LocalFileInStream : public rdr::InStream {
 public:
  LocalFileInStream(const char* path, uint64_t start) {
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw plat::SystemExceptionFmt("open(%s)", errno, path);
    if (start && ::lseek(fd_, static_cast<off_t>(start), SEEK_SET) < 0) {
      int err = errno;
      ::close(fd_);
      throw plat::SystemExceptionFmt("lseek(%s)", err, path);
    }
    ptr_ = end_ = checkpointPtr_ = buf_;
  }
  ~LocalFileInStream() override { ::close(fd_); }
  int32_t pos() const override { return static_cast<int32_t>(offset_ + (ptr_ - buf_)); }

 protected:
  bool overrun(int32_t need) override {
    int32_t unread = nUnread();
    offset_ += ptr_ - buf_;
    if (unread && ptr_ != buf_) std::memmove(buf_, ptr_, static_cast<size_t>(unread));
    ptr_ = checkpointPtr_ = buf_;
    end_ = buf_ + unread;
    if (unread >= need && unread > 0) return true;
    ssize_t got;
    do {
      got = ::read(fd_, buf_ + unread, sizeof buf_ - static_cast<size_t>(unread));
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw plat::SystemException("read", errno);
    if (got == 0 && unread == 0) throw rdr::EndOfStream("End of file");
    end_ = buf_ + unread + got;
    return true;
  }

 private:
  int fd_ = -1;
  int64_t offset_ = 0;
  uint8_t buf_[16384];
};

}  // namespace

SpecialFileException::SpecialFileException(const char* name)
    : plat::ExceptionFmt("%s is a special file", name) {}
SpecialFileException::~SpecialFileException() = default;

FileMetadata::FileMetadata(const char* name, uint32_t flags, uint64_t size, uint64_t time1,
                           uint64_t time2, uint64_t time3)
    : name(name), flags(flags), size(size), time1(time1), time2(time2), time3(time3) {}

FileMetadata::FileMetadata(const FileMetadata& other) { *this = other; }

FileMetadata& FileMetadata::operator=(const FileMetadata& other) {
  if (this == &other) return *this;
  name = plat::String(other.name.c_str());
  flags = other.flags;
  size = other.size;
  time1 = other.time1;
  time2 = other.time2;
  time3 = other.time3;
  attributes.clear();
  for (const plat::SharedPtr<OsAttr>& a : other.attributes) {
    auto copy = std::make_unique<OsAttr>();
    copy->name = plat::String(a->name.c_str());
    copy->data.assign(a->data);
    attributes.emplace_back(copy.release());
  }
  return *this;
}

FileMetadata::~FileMetadata() = default;

bool FileMetadata::operator==(const FileMetadata& other) const {
  if (std::strcmp(name.c_str(), other.name.c_str()) != 0 || flags != other.flags ||
      size != other.size || time1 != other.time1 || time2 != other.time2 || time3 != other.time3 ||
      attributes.size() != other.attributes.size())
    return false;
  for (size_t i = 0; i < attributes.size(); i++) {
    if (std::strcmp(attributes[i]->name.c_str(), other.attributes[i]->name.c_str()) != 0 ||
        !(attributes[i]->data == other.attributes[i]->data))
      return false;
  }
  return true;
}

void FileMetadata::validateName() const {
  const char* n = name.c_str();
  if (!plat::isValidUtf8(n)) throw plat::BadUtf8("Invalid UTF-8 filename");
  if (std::strcmp(n, "/") == 0) return;
  const char* p = n;
  for (;;) {
    const char* slash = std::strchr(p, '/');
    size_t len = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
    if (len == 0) throw plat::Exception("Filename cannot contain empty path components");
    if ((len == 1 && p[0] == '.') || (len == 2 && p[0] == '.' && p[1] == '.'))
      throw plat::Exception("Filename cannot be . or ..");
    if (!slash) break;
    p = slash + 1;
  }
}

void FileMetadata::write(rdr::OutStream& out) const {
  out.writeString(name.c_str());
  out.writeU64(size);
  out.writeU64(time1);
  out.writeU64(time2);
  out.writeU64(time3);
  out.writeU32(flags);
  out.writeU32(static_cast<uint32_t>(attributes.size()));
  for (const plat::SharedPtr<OsAttr>& a : attributes) {
    out.writeString8(a->name.c_str());
    out.writeU32(static_cast<uint32_t>(a->data.size()));
    out.writeBytes(a->data.data(), a->data.size());
  }
}

namespace {

// A NUL inside a text would silently cut it to another name.
plat::String checkedText(plat::String text, uint32_t length) {
  if (std::strlen(text.c_str()) != length) throw plat::Exception("Filename contains a NUL byte");
  return text;
}

}  // namespace

void FileMetadata::read(rdr::InStream& in) {
  const uint32_t nameLength = in.readU32();
  if (nameLength > static_cast<uint32_t>(kMaxName)) throw rdr::StringTooLongException();
  name = checkedText(in.readStringBytes(static_cast<int32_t>(nameLength)), nameLength);
  size = in.readU64();
  time1 = in.readU64();
  time2 = in.readU64();
  time3 = in.readU64();
  flags = in.readU32();
  uint32_t count = in.readU32();
  if (count > kMaxAttributes) throw plat::ExceptionFmt("Too many attribute blocks: %u", count);
  for (uint32_t i = 0; i < count; i++) {
    auto attr = std::make_unique<OsAttr>();
    const uint8_t attrNameLength = in.readU8();
    attr->name = checkedText(in.readStringBytes(attrNameLength), attrNameLength);
    uint32_t length = in.readU32();
    if (length > kMaxAttributeLength)
      throw plat::ExceptionFmt("Attribute block too long: %u", length);
    attr->data.resize(static_cast<int32_t>(length));
    in.copyBytes(attr->data.data(), static_cast<int32_t>(length));
    attributes.emplace_back(attr.release());
  }
}

void FileMetadata::fillFromFile(const char* path, const char* relativeName) {
  struct stat st;
  if (::stat(path, &st) != 0) throw plat::SystemExceptionFmt("stat(%s)", errno, path);
  flags = typeFlags(relativeName, st.st_mode);
  // Linux has no per-file hidden flag: a leading "." is the convention.
  size = static_cast<uint64_t>(st.st_size);
  time1 = ticksFromTimespec(st.st_ctim);
  time2 = ticksFromTimespec(st.st_atim);
  time3 = ticksFromTimespec(st.st_mtim);
  attributes.push_back(makeUnixAttr(st.st_mode));
}

FileProxy::~FileProxy() = default;

LocalFileProxy::LocalFileProxy(const char* path, const char* relativeName) : path_(path) {
  name = plat::String(relativeName);
  fillFromFile(path, relativeName);
}

LocalFileProxy::~LocalFileProxy() = default;

std::unique_ptr<rdr::InStream> LocalFileProxy::open(uint64_t start, rfb::Connection*,
                                                    UploadManager*) {
  return std::make_unique<LocalFileInStream>(path_.get(), start);
}

uint32_t typeFlags(const char* name, uint32_t mode) {
  if (!S_ISREG(mode) && !S_ISDIR(mode)) throw SpecialFileException(name);
  uint32_t flags = S_ISDIR(mode) ? FileMetadata::kDirectory : 0;
  const char* last = std::strrchr(name, '/');
  last = last ? last + 1 : name;
  if (last[0] == '.') flags |= FileMetadata::kHidden;
  if (!(mode & 0200)) flags |= FileMetadata::kReadOnly;
  return flags;
}

plat::SharedPtr<OsAttr> makeUnixAttr(uint32_t mode) {
  auto attr = std::make_unique<OsAttr>();
  attr->name = plat::String("UNIX");
  uint8_t bytes[2] = {static_cast<uint8_t>(mode >> 8), static_cast<uint8_t>(mode)};
  attr->data.assign(2, bytes);
  return plat::SharedPtr<OsAttr>(attr.release());
}

bool isUnixAttr(const OsAttr& attr) {
  return strcasecmp(attr.name.c_str(), "UNIX") == 0 && attr.data.size() == 2;
}

uint32_t unixMode(const FileMetadata& entry) {
  for (const plat::SharedPtr<OsAttr>& a : entry.attributes)
    if (isUnixAttr(*a)) return (uint32_t(a->data.data()[0]) << 8) | a->data.data()[1];
  return entry.isDirectory() ? 0755 : 0644;
}

}  // namespace ft
