/*
 * Gathers facts about the machine, such as its names, model, network addresses and system version,
 * from system calls and small text files, and supplies random bytes. The parsing sits in functions
 * that take a path, a folder or raw text, and thin getters pass them the real locations. A missing
 * fact usually comes back as a null or empty text, so callers fall through to the next source,
 * whereas getRandomBytes throws when it cannot fill the buffer.
 */
#include "os/HostInfo.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"

namespace os {

namespace {

plat::LogSrc vlog("EthernetMacAddr");

// Reads a small text file whole; null when it cannot be read.
plat::String readSmallFile(const char* path) {
  // The "e" mode sets close-on-exec, so a program started by another thread does not inherit the
  // descriptor.
  FILE* f = std::fopen(path, "re");
  if (!f) return plat::String();
  char buf[4096];
  // One byte stays free for the terminator, so at most 4095 bytes are used and the rest of a
  // longer file is ignored.
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  return plat::String(buf);
}

plat::String trimmed(const char* text) {
  // Passing null through lets callers wrap a failed read directly. A file of blanks gives an empty
  // text instead, which is why callers test the first character too.
  if (!text) return plat::String();
  plat::String s(text);
  plat::strTrimStart(s.buf());
  plat::strTrimEnd(s.buf());
  return s;
}

const char* gKind = nullptr;
// A separate flag is needed because null is itself a valid answer for the kind.
bool gKindDone = false;

}  // namespace

AdInfo getAdInfo() { return AdInfo(); }

plat::String hostNameFromAd(const AdInfo& ad) {
  if (!ad.trustAccount || !ad.domainNameDns) return plat::String();
  plat::DString name;
  // The account name of a machine ends in "$": "PC1$" with the domain "example.com" gives
  // "PC1.example.com".
  name.appendReplaced(ad.trustAccount.get(), "$", "");
  if (name.empty()) return plat::String();
  name.appendf(".%s", ad.domainNameDns.get());
  return name.take();
}

plat::String dnsDomainOf(const char* name) {
  const char* dot = name ? std::strchr(name, '.') : nullptr;
  // "pc1" and "pc1." both have no domain and give an empty text; "pc1.example.com." gives
  // "example.com".
  if (!dot || !dot[1]) return plat::String("");
  plat::String domain(dot + 1);
  // A trailing dot (an absolute name) is no part of the domain.
  const size_t n = std::strlen(domain.get());
  if (n > 0 && domain.get()[n - 1] == '.') domain.buf()[n - 1] = 0;
  return domain;
}

plat::String getDnsDomainName() {
  char host[257];
  if (::gethostname(host, sizeof host) != 0) return plat::String("");
  // gethostname may leave a name that it had to cut without a terminator.
  host[sizeof host - 1] = 0;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  plat::String domain;
  if (::getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
    if (found->ai_canonname) domain = dnsDomainOf(found->ai_canonname);
    ::freeaddrinfo(found);
  }
  // Used when the lookup fails or its canonical name has no dot; the configured host name may
  // still carry a domain.
  if (!domain || !domain.get()[0]) domain = dnsDomainOf(host);
  return domain;
}

plat::String getHostName() {
  plat::String ad = hostNameFromAd(getAdInfo());
  if (ad) return ad;
  char buf[257];
  if (::gethostname(buf, sizeof buf) != 0) return plat::String("");
  buf[sizeof buf - 1] = 0;
  return plat::String(buf);
}

plat::String getLocalHostName() {
  char buf[257];
  if (::gethostname(buf, sizeof buf) != 0) return plat::String();
  buf[sizeof buf - 1] = 0;
  if (char* dot = std::strchr(buf, '.')) *dot = 0;
  if (!buf[0]) return plat::String();
  return plat::String(buf);
}

plat::String readEnvFileValue(const char* path, const char* key) {
  plat::String text = readSmallFile(path);
  if (!text) return plat::String();
  size_t keyLen = std::strlen(key);
  char* cursor = text.buf();
  while (char* line = plat::strToken(cursor, '\n', false)) {
    while (*line == ' ' || *line == '\t') ++line;
    // The "=" must follow the key at once, so the key "NAME" does not match a line "NAME_X=1". The
    // first matching line wins.
    if (std::strncmp(line, key, keyLen) != 0 || line[keyLen] != '=') continue;
    const char* v = line + keyLen + 1;
    plat::DString out;
    char quote = 0;
    if (*v == '"' || *v == '\'') quote = *v++;
    for (; *v; ++v) {
      if (quote && *v == quote) break;
      // A backslash takes the next character literally, so "a\"b" in double quotes reads a"b.
      // Within single quotes it is an ordinary character, and one at the very end of the line is
      // kept.
      if (*v == '\\' && quote != '\'' && v[1]) ++v;
      out.appendChar(*v);
    }
    // Blanks inside quotes belong to the value; without quotes they are trimmed. Text after the
    // closing quote is dropped.
    plat::String value = quote ? out.take() : trimmed(out.c_str());
    return value;
  }
  return plat::String();
}

plat::String getComputerName() {
  plat::String pretty = trimmed(readEnvFileValue("/etc/machine-info", "PRETTY_HOSTNAME").get());
  if (pretty && pretty.get()[0]) return pretty;
  return getLocalHostName();
}

plat::String machineModelFromRaw(const char* raw) {
  if (!raw) return plat::String();
  plat::DString model;
  // The model is the part before the first digit: "MacBookPro15,1" becomes "MacBookPro" and then
  // "MacBook Pro".
  for (const char* p = raw; *p && !(*p >= '0' && *p <= '9'); ++p) model.appendChar(*p);
  if (plat::strStartsWith(model.c_str(), "Rack")) return plat::String("Xserve");
  // The longer prefix must come first, or "MacBookPro" would become "Mac BookPro". For the same
  // reason the loop stops at a match with nothing after it: "MacBook" would otherwise go on to
  // match "Mac" and become "Mac Book".
  for (const char* prefix : {"MacBook", "Mac", "Power"}) {
    size_t n = std::strlen(prefix);
    if (plat::strStartsWith(model.c_str(), prefix)) {
      if (static_cast<size_t>(model.length()) > n) {
        plat::DString spaced;
        spaced.append(model.c_str(), static_cast<int>(n)).appendf(" %s", model.c_str() + n);
        return spaced.take();
      }
      break;
    }
  }
  if (model.empty()) return plat::String();
  return model.take();
}

const char* machineKindFromRaw(const char* raw) {
  if (!raw) return nullptr;
  if (std::strstr(raw, "Rack") || std::strstr(raw, "Xserve")) return "RACK";
  if (std::strstr(raw, "Book")) return "LAPTOP";
  if (std::strstr(raw, "iMac")) return "ALL_IN_ONE";
  return "DESKTOP";
}

const char* machineKindFromChassis(int type) {
  switch (type) {
    case 17:  // main server chassis
    case 23:  // rack mount chassis
    case 25:  // multi-system chassis
    case 28:  // blade
    case 29:  // blade enclosure
      return "RACK";
    case 8:   // portable
    case 9:   // laptop
    case 10:  // notebook
    case 11:  // hand held
    case 14:  // sub notebook
    case 30:  // tablet
    case 31:  // convertible
    case 32:  // detachable
      return "LAPTOP";
    case 13:  // all in one
      return "ALL_IN_ONE";
    default:
      // A positive type not listed, such as 3, counts as a desktop. Text that is no number reaches
      // here as 0 from atoi and gives null.
      return type > 0 ? "DESKTOP" : nullptr;
  }
}

namespace {

constexpr const char* kDmiFolder = "/sys/class/dmi/id";

plat::String dmiValue(const char* folder, const char* name) {
  return trimmed(readSmallFile(plat::strFormat("%s/%s", folder, name).get()).get());
}

bool isAppleHardware(const char* folder) {
  plat::String vendor = dmiValue(folder, "sys_vendor");
  return vendor && plat::strStartsWith(vendor.get(), "Apple");
}

}  // namespace

plat::String machineModelFromDmi(const char* folder) {
  plat::String raw = dmiValue(folder, "product_name");
  if (!raw || !raw.get()[0]) return plat::String();
  // Apple hardware names its model like the identifiers the rules expect.
  if (isAppleHardware(folder)) return machineModelFromRaw(raw.get());
  return raw;
}

const char* machineKindFromDmi(const char* folder) {
  if (isAppleHardware(folder)) {
    plat::String raw = dmiValue(folder, "product_name");
    return raw && raw.get()[0] ? machineKindFromRaw(raw.get()) : nullptr;
  }
  plat::String chassis = dmiValue(folder, "chassis_type");
  return chassis ? machineKindFromChassis(std::atoi(chassis.get())) : nullptr;
}

plat::String getMachineModel() { return machineModelFromDmi(kDmiFolder); }

plat::String hardwareModelFromDmi(const char* folder) {
  plat::String raw = dmiValue(folder, "product_name");
  if (!raw || !raw.get()[0]) return plat::String();
  return raw;
}

plat::String modelDescriptionFromDmi(const char* folder) {
  plat::String product = hardwareModelFromDmi(folder);
  if (!product) return product;
  plat::String vendor = dmiValue(folder, "sys_vendor");
  // Avoids naming the maker twice: vendor "Acme" with product "Acme X1" stays "Acme X1", while
  // product "X1" becomes "Acme X1".
  if (!vendor || !vendor.get()[0] || plat::strStartsWith(product.get(), vendor.get()))
    return product;
  return plat::strFormat("%s %s", vendor.get(), product.get());
}

plat::String getHardwareModel() { return hardwareModelFromDmi(kDmiFolder); }

plat::String getModelDescription() { return modelDescriptionFromDmi(kDmiFolder); }

const char* getMachineKind() {
  if (gKindDone) return gKind;
  // Set even when the lookup then finds nothing, so a null answer is remembered and the files are
  // not read again.
  gKindDone = true;
  gKind = machineKindFromDmi(kDmiFolder);
  return gKind;
}

void getEthernetMacAddrs(std::vector<plat::String>& list) {
  struct ifaddrs* addrs = nullptr;
  if (::getifaddrs(&addrs) != 0) {
    vlog.error("getifaddrs");
    return;
  }
  for (struct ifaddrs* a = addrs; a; a = a->ifa_next) {
    // An interface can be listed without an address. The AF_PACKET entries are the ones that carry
    // the hardware address.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    auto* ll = reinterpret_cast<const struct sockaddr_ll*>(a->ifa_addr);
    // The type test leaves out loopback and tunnels, and the length test guarantees the six bytes
    // read below.
    if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen != 6) continue;
    static const unsigned char kZero[6] = {};
    if (std::memcmp(ll->sll_addr, kZero, 6) == 0) {
      vlog.verbose("  no MAC address");
      continue;
    }
    // Six bytes make twelve hex digits, plus the terminator.
    char hex[13];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x%02x", ll->sll_addr[0], ll->sll_addr[1],
                  ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
    vlog.verbose("  MAC address: %s", hex);
    // Interfaces can share an address, as a VLAN does with its parent, and it is listed once.
    // Entries already in the list stay.
    plat::addUniqueString(list, hex);
  }
  ::freeifaddrs(addrs);
}

plat::String osVersionText(const char* osReleasePath, const char* kernelRelease) {
  plat::String name = readEnvFileValue(osReleasePath, "PRETTY_NAME");
  plat::DString out;
  if (name && name.get()[0]) {
    out.append(name.get());
    if (kernelRelease) out.appendf(" (Linux %s)", kernelRelease);
  } else {
    out.appendf("Linux %s", kernelRelease ? kernelRelease : "");
  }
  return out.take();
}

plat::String getOsVersionText() {
  struct utsname u {};
  const char* release = ::uname(&u) == 0 ? u.release : nullptr;
  const char* path = "/etc/os-release";
  // The second path serves when the first file is missing or has no such key.
  if (!readEnvFileValue(path, "PRETTY_NAME")) path = "/usr/lib/os-release";
  return osVersionText(path, release);
}

// The array reference makes sizeof buf the full 32 bytes, not the size of a pointer. When uname
// fails the buffer holds the error text instead of a machine name.
const char* getMachineName(char (&buf)[32]) {
  struct utsname u {};
  if (::uname(&u) != 0) {
    plat::SystemException e("uname", errno);
    plat::strCopy(buf, e.msg(), sizeof buf);
  } else {
    plat::strCopy(buf, u.machine, sizeof buf);
  }
  return buf;
}

plat::String getMachineId() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    plat::String id = trimmed(readSmallFile(path).get());
    if (id && id.get()[0]) return id;
  }
  return plat::String();
}

void getRandomBytes(void* buf, size_t len) {
  const char* path = "/dev/urandom";
  int fd = ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  // Only a missing device leads to the fallback; another failure, such as too many open files, is
  // reported for the path that was tried.
  if (fd < 0 && errno == ENOENT) {
    path = "/dev/random";
    fd = ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) throw plat::Exception("/dev/random not supported");
  }
  if (fd < 0) throw plat::SystemExceptionFmt("open(%s)", errno, path);
  auto* p = static_cast<unsigned char*>(buf);
  // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full.
  while (len) {
    ssize_t n = ::read(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may change errno.
      int err = errno;
      ::close(fd);
      throw plat::SystemException("read(random)", err);
    }
    // Without this check an end of file would keep the loop running forever.
    if (n == 0) {
      ::close(fd);
      throw plat::Exception("no bytes from read(random)");
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace os
