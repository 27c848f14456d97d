#include "print/AddRemPrinter.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "os/Accounts.h"
#include "os/SocketUtil.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/NumParse.h"
#include "print/Cups.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "sysauth/RootHelperIpc.h"

namespace print {

namespace {

plat::LogSrc vlog("AddRemPrinter");

constexpr const char* kFormats[] = {"ZRLE", "PS", "PDF"};
constexpr const char* kSocketApp = "print";
constexpr off_t kMaxPpdSize = 16 << 20;

bool knownFormat(const char* format) {
  for (const char* f : kFormats)
    if (format && std::strcmp(format, f) == 0) return true;
  return false;
}

// Text up to the next separator (or the end), and the rest after it.
std::string cut(const char*& p, char separator) {
  const char* end = std::strchr(p, separator);
  std::string part(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
  p = end ? end + 1 : p + part.size();
  return part;
}

}  // namespace

bool parseDeviceUri(const char* uri, plat::String* format, int64_t* uid, plat::String* name) {
  if (!uri || std::strncmp(uri, "qtm:/", 5) != 0) return false;
  const char* p = uri + 5;
  if (!std::strchr(p, '/')) return false;
  std::string f = cut(p, '/');
  if (!std::strchr(p, '@')) return false;
  std::string u = cut(p, '@');
  std::string n = cut(p, '/');
  if (n.empty()) return false;
  if (uid) {
    const char* c = u.c_str();
    if (u[0] == '-') {
      int32_t v;
      if (!plat::parseInt(v, c, 10) || *c) return false;
      *uid = v;
    } else {
      char* end = nullptr;
      errno = 0;
      unsigned long long v = std::strtoull(c, &end, 10);
      if (u.empty() || *end || errno || v > 0xffffffffull) return false;
      *uid = static_cast<int64_t>(v);
    }
  }
  if (format) *format = plat::String(f.c_str());
  if (name) *name = plat::String(n.c_str());
  return true;
}

plat::String makeDeviceUri(const char* format, const char* uidAtName) {
  if (!knownFormat(format)) throw plat::Exception("Unknown print format");
  std::string uri = std::string("qtm:/") + format + "/" + (uidAtName ? uidAtName : "");
  plat::String f, n;
  int64_t uid;
  // What CUPS will hand the back end must say what was asked, nothing more.
  if (!parseDeviceUri(uri.c_str(), &f, &uid, &n) || std::strcmp(f.c_str(), format) != 0 ||
      std::strchr(n.c_str(), '@') || (std::to_string(uid) + "@" + n.c_str() != uidAtName))
    throw plat::Exception("Bad printer device");
  return plat::String(uri.c_str());
}

AddRemPrinter::~AddRemPrinter() = default;

// ---- direct ----

AddRemPrinterDirect::~AddRemPrinterDirect() {
  for (const std::string& name : added_) {
    try {
      cups::removePrinter(name.c_str());
    } catch (const plat::Exception&) {
      // Going anyway.
    }
  }
}

bool AddRemPrinterDirect::addPrinter(const char* name, const char* description, const char* ppdPath,
                                     const char* uidAtName, const char* allowedUsers,
                                     const char* format) {
  if (::geteuid() != 0) {
    status_ = kStatusNotAuthorized;
    return false;
  }
  try {
    makeDeviceUri(format, uidAtName);
  } catch (const plat::Exception& e) {
    vlog.error("Not a printer device: %s", e.msg());
    status_ = kStatusNotAuthorized;
    return false;
  }
  bool ok = cups::addPrinter(name, description, ppdPath, uidAtName, allowedUsers, format);
  status_ = static_cast<uint32_t>(cups::lastError());
  if (ok) added_.insert(name);
  return ok;
}

bool AddRemPrinterDirect::removePrinter(const char* name) {
  added_.erase(name ? name : "");
  bool ok = cups::removePrinter(name);
  status_ = static_cast<uint32_t>(cups::lastError());
  return ok;
}

bool AddRemPrinterDirect::setAllowedUsers(const char* name, const char* allowedUsers) {
  bool ok = cups::setAllowedUsers(name, allowedUsers);
  status_ = static_cast<uint32_t>(cups::lastError());
  return ok;
}

void AddRemPrinterDirect::tidy() {
  const bool root = ::geteuid() == 0;
  try {
    cups::Dests dests;
    for (int i = 0; i < dests.count(); i++) {
      const char* queue = dests.at(i)->name;
      std::optional<std::string> uri = getPrinterDeviceUri(queue);
      plat::String socketName;
      int64_t uid;
      if (!uri || !parseDeviceUri(uri->c_str(), nullptr, &uid, &socketName)) continue;
      if (!root && uid != static_cast<int64_t>(::geteuid())) continue;
      std::string user = std::to_string(static_cast<uint32_t>(uid));
      // Another user's socket folder is theirs: as root nothing is made
      // there (a folder of root's would shut that user out of it) or
      // removed (through a folder its owner may swap for a link), and a
      // folder that is missing has nobody listening.
      const bool mine = uid == static_cast<int64_t>(::geteuid());
      plat::String path =
          mine ? os::tmpPipePath(socketName.c_str(), user.c_str(), kSocketApp, 0)
               : plat::strFormat("%s/%s.%s", os::tmpSocketDirPath(user.c_str()).get(), kSocketApp,
                                 socketName.c_str());
      try {
        if (os::isSocketNameBound(path.c_str())) continue;
      } catch (const plat::Exception& e) {
        // Cannot tell (a folder in the way that root may not pass): kept.
        vlog.info("Keeping printer %s: %s", queue, e.msg());
        continue;
      }
      vlog.info("Removing printer %s: nothing listens on %s", queue, path.c_str());
      removePrinter(queue);
      if (mine) ::unlink(path.c_str());
    }
  } catch (const plat::DynamicFnLoadFailed&) {
    // No print system: nothing to tidy.
  }
  os::cleanNamedPipesIn(os::tmpSocketDirPath().get(), nullptr, kSocketApp);
}

// ---- through the co-process ----

AddRemPrinterIpc::AddRemPrinterIpc(io::MsgIpc* channel) : channel_(channel) {
  channel_->addReader("printerResult", this);
}

AddRemPrinterIpc::~AddRemPrinterIpc() {
  if (channel_) channel_->removeReader(this);
}

bool AddRemPrinterIpc::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  result_ = in.readU8() != 0;
  status_ = in.readU16();
  return true;
}

template <class Body>
bool AddRemPrinterIpc::request(const char* name, Body body) {
  rdr::OutStream& out = channel_->writeMsg(name);
  body(out);
  channel_->endMsg(true);
  result_ = false;
  channel_->readMessage("printerResult");
  return result_;
}

bool AddRemPrinterIpc::addPrinter(const char* name, const char* description, const char* ppdPath,
                                  const char* uidAtName, const char* allowedUsers,
                                  const char* format) {
  return request("printerAdd", [&](rdr::OutStream& out) {
    for (const char* s : {name, description, ppdPath, uidAtName, allowedUsers, format})
      out.writeString8(s ? s : "");
  });
}

bool AddRemPrinterIpc::removePrinter(const char* name) {
  return request("printerRem", [&](rdr::OutStream& out) { out.writeString8(name ? name : ""); });
}

bool AddRemPrinterIpc::setAllowedUsers(const char* name, const char* allowedUsers) {
  return request("printerSetAllowed", [&](rdr::OutStream& out) {
    out.writeString8(name ? name : "");
    out.writeString8(allowedUsers ? allowedUsers : "");
  });
}

void AddRemPrinterIpc::tidy() {
  request("printerTidy", [](rdr::OutStream&) {});
}

AddRemPrinter& getAddRemPrinter() {
  static std::unique_ptr<AddRemPrinter> manager = []() -> std::unique_ptr<AddRemPrinter> {
    if (io::MsgIpc* channel = sysauth::getRootHelperIpc())
      return std::make_unique<AddRemPrinterIpc>(channel);
    return std::make_unique<AddRemPrinterDirect>();
  }();
  return *manager;
}

// ---- the co-process's service ----

UserPpdCopy::UserPpdCopy(const char* path, uid_t user, gid_t group) {
  // Opened as the user: the server names the file, the user's rights say
  // whether it may be read. Without blocking, and only a regular file, so a
  // FIFO or a device cannot hold the co-process.
  const uid_t euid = ::geteuid();
  const gid_t egid = ::getegid();
  if (::setegid(group) != 0 || ::seteuid(user) != 0) {
    ::setegid(egid);
    throw plat::SystemException("seteuid", errno);
  }
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  int err = errno;
  if (::seteuid(euid) != 0 || ::setegid(egid) != 0) std::abort();
  if (fd < 0) throw plat::SystemExceptionFmt("open(%s)", err, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPpdSize) {
    ::close(fd);
    throw plat::ExceptionFmt("%s: not a printer description", path);
  }
  char name[] = "/tmp/qtm-ppd-XXXXXX";
  int out = ::mkstemp(name);
  if (out < 0) {
    ::close(fd);
    throw plat::SystemException("mkstemp", errno);
  }
  copy_ = name;
  char buf[65536];
  off_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && (total += n) <= kMaxPpdSize)
    if (::write(out, buf, static_cast<size_t>(n)) != n) break;
  int readErr = n < 0 ? errno : 0;
  ::close(fd);
  ::close(out);
  if (readErr || total > kMaxPpdSize) {
    ::unlink(copy_.c_str());
    throw plat::SystemExceptionFmt("read(%s)", readErr ? readErr : EFBIG, path);
  }
}

UserPpdCopy::~UserPpdCopy() {
  if (!copy_.empty()) ::unlink(copy_.c_str());
}

RootCoprocessPrinting::RootCoprocessPrinting(io::MsgIpc* channel, uid_t user)
    : channel_(channel), user_(user) {
  for (const char* name : {"printerAdd", "printerRem", "printerSetAllowed", "printerTidy"})
    channel_->addReader(name, this);
}

RootCoprocessPrinting::~RootCoprocessPrinting() { channel_->removeReader(this); }

std::string RootCoprocessPrinting::userName() const {
  const plat::String name = os::userNameOf(user_, nullptr);
  return name.c_str() ? name.c_str() : "";
}

std::string RootCoprocessPrinting::queueName(const char* requested) const {
  // The user's name where the print system takes it in a queue's name,
  // else the uid.
  std::string user = userName();
  if (user.empty() || user.find_first_of(" /\\?'\"#") != std::string::npos ||
      std::any_of(user.begin(), user.end(), [](char c) { return c > 0 && c < 0x21; }))
    user = std::to_string(user_);
  const std::string prefix = std::string(kQueuePrefix) + user + "-";
  const std::string name = requested ? requested : "";
  return name.compare(0, prefix.size(), prefix) == 0 ? name : prefix + name;
}

bool RootCoprocessPrinting::owned(const char* queue) {
  std::optional<std::string> uri = getPrinterDeviceUri(queue);
  int64_t uid;
  return uri && parseDeviceUri(uri->c_str(), nullptr, &uid, nullptr) &&
         uid == static_cast<int64_t>(user_);
}

bool RootCoprocessPrinting::add(rdr::InStream& in) {
  plat::String s[6];
  for (plat::String& t : s) t = in.readString8();
  // The server's request says which queue; what it is called, what it
  // says of itself and who may print to it are the launching user's alone
  // to have: no queue of a user's may pass for one of the computer's
  // printers, or take another user's documents.
  const std::string user = userName();
  if (user.empty()) {
    direct_.status_ = kStatusNotAuthorized;
    return false;
  }
  const std::string queue = queueName(s[0].c_str());
  const std::string description = std::string(kDescriptionPrefix) + user +
                                  (*s[1].c_str() ? std::string(": ") + s[1].c_str() : "");
  const char *name = queue.c_str(), *ppd = s[2].c_str(), *target = s[3].c_str(),
             *format = s[5].c_str();
  if (getPrinterDeviceUri(name)) {
    direct_.status_ = kStatusBusy;
    return false;
  }
  // The device must name the launching user, whatever the format says.
  int64_t uid;
  std::string check = std::string("qtm:/-/") + target;
  bool mine =
      parseDeviceUri(check.c_str(), nullptr, &uid, nullptr) && uid == static_cast<int64_t>(user_);
  if (mine) {
    try {
      makeDeviceUri(format, target);
    } catch (const plat::Exception&) {
      mine = false;
    }
  }
  if (!mine) {
    direct_.status_ = kStatusNotAuthorized;
    return false;
  }
  std::unique_ptr<UserPpdCopy> copy;
  if (*ppd) {
    struct passwd* pw = ::getpwuid(user_);
    copy = std::make_unique<UserPpdCopy>(ppd, user_, pw ? pw->pw_gid : static_cast<gid_t>(-1));
  }
  return direct_.addPrinter(name, description.c_str(), copy ? copy->path() : nullptr, target,
                            user.c_str(), format);
}

bool RootCoprocessPrinting::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  bool result = false;
  try {
    cups::installPasswordCallback();
    if (std::strcmp(name, "printerAdd") == 0) {
      result = add(in);
    } else if (std::strcmp(name, "printerRem") == 0) {
      const std::string queue = queueName(in.readString8().c_str());
      if (owned(queue.c_str()))
        result = direct_.removePrinter(queue.c_str());
      else
        direct_.status_ = kStatusNotAuthorized;
    } else if (std::strcmp(name, "printerSetAllowed") == 0) {
      const std::string queue = queueName(in.readString8().c_str());
      in.readString8();  // the launching user alone, whatever the server asks
      const std::string user = userName();
      if (!user.empty() && owned(queue.c_str()))
        result = direct_.setAllowedUsers(queue.c_str(), user.c_str());
      else
        direct_.status_ = kStatusNotAuthorized;
    } else if (std::strcmp(name, "printerTidy") == 0) {
      direct_.tidy();
      result = true;
    }
  } catch (const plat::Exception& e) {
    std::fprintf(stderr, "RootCoprocessPrinting: %s\n", e.msg());
    direct_.status_ = kStatusInternalError;
    result = false;
  }
  rdr::OutStream& out = channel_->writeMsg("printerResult");
  out.writeU8(result ? 1 : 0);
  out.writeU16(static_cast<uint16_t>(direct_.status()));
  channel_->endMsg(true);
  return true;
}

}  // namespace print
