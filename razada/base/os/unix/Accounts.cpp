#include "os/Accounts.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "plat/Exception.h"
#include "plat/StrUtil.h"

namespace os {

namespace {

// Account records can be large (groups with many members); the buffer grows
// while the database says it is too small, up to this bound.
constexpr size_t kMaxRecordBuf = 16 * 1024 * 1024;

void wipe(std::vector<char>& buf) {
  if (!buf.empty()) plat::secureZero(buf.data(), buf.size());
}

// The whole text as a decimal account or group number: digits only, no
// sign or blank.
bool wholeId(const char* text, unsigned& id) {
  if (!text || !*text) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  if (errno || *end || v > UINT_MAX) return false;
  id = static_cast<unsigned>(v);
  return true;
}

// Looks up by name; when that fails and the text is a whole number, by id.
template <typename ByName, typename ById>
bool byNameOrId(const char* text, bool& wasNumber, ByName byName, ById byId) {
  wasNumber = false;
  try {
    byName();
    return true;
  } catch (plat::Exception&) {
  }
  unsigned id;
  if (!wholeId(text, id)) return false;
  wasNumber = true;
  try {
    byId(id);
    return true;
  } catch (plat::Exception&) {
    return false;
  }
}

}  // namespace

Passwd::~Passwd() { wipe(buf); }
Group::~Group() { wipe(buf); }

void getPasswd(Passwd& rec, bool byName, const char* name, uid_t uid) {
  rec.found = false;
  if (byName && !name) throw plat::SystemExceptionFmt("getpwnam(%s): null name", EINVAL, "<null>");
  size_t size = 1024;
  int err;
  struct passwd* result = nullptr;
  for (;;) {
    wipe(rec.buf);
    rec.buf.assign(size, 0);
    err = byName ? ::getpwnam_r(name, &rec.pw, rec.buf.data(), size, &result)
                 : ::getpwuid_r(uid, &rec.pw, rec.buf.data(), size, &result);
    if (err != ERANGE || size >= kMaxRecordBuf) break;
    size *= 2;
  }
  if (result) {
    rec.found = true;
    return;
  }
  if (err == 0 || err == ENOENT || err == ESRCH || err == EBADF || err == EPERM) {
    if (byName) throw plat::SystemExceptionFmt("getpwnam(%s): account not found", ENOENT, name);
    throw plat::SystemExceptionFmt("getpwuid(%u): account not found", ENOENT, unsigned(uid));
  }
  if (byName) throw plat::SystemExceptionFmt("getpwnam(%s)", err, name);
  throw plat::SystemExceptionFmt("getpwuid(%u)", err, unsigned(uid));
}

plat::String userNameOf(uid_t uid, const char* fallback) {
  Passwd rec;
  try {
    getPasswd(rec, false, nullptr, uid);
    return plat::String(rec.pw.pw_name);
  } catch (plat::Exception&) {
    return plat::String(fallback);
  }
}

plat::String getUserName(bool throwOnError) {
  Passwd rec;
  try {
    getPasswd(rec, false, nullptr, ::geteuid());
    return plat::String(rec.pw.pw_name);
  } catch (plat::Exception&) {
    if (throwOnError) throw;
    return plat::String("");
  }
}

void getGroup(Group& rec, const char* name, gid_t gid) {
  rec.found = false;
  size_t size = 1024;
  int err;
  struct group* result = nullptr;
  for (;;) {
    wipe(rec.buf);
    rec.buf.assign(size, 0);
    err = name ? ::getgrnam_r(name, &rec.gr, rec.buf.data(), size, &result)
               : ::getgrgid_r(gid, &rec.gr, rec.buf.data(), size, &result);
    if (err != ERANGE || size >= kMaxRecordBuf) break;
    size *= 2;
  }
  if (result) {
    rec.found = true;
    return;
  }
  throw plat::SystemException(name ? "getgrnam" : "getgrgid", err);
}

bool getGroupByNameOrId(Group& rec, const char* text, bool& wasNumber) {
  return byNameOrId(
      text, wasNumber, [&] { getGroup(rec, text, 0); },
      [&](unsigned id) { getGroup(rec, nullptr, static_cast<gid_t>(id)); });
}

bool getPasswdByNameOrId(Passwd& rec, const char* text, bool& wasNumber) {
  return byNameOrId(
      text, wasNumber, [&] { getPasswd(rec, true, text, 0); },
      [&](unsigned id) { getPasswd(rec, false, nullptr, static_cast<uid_t>(id)); });
}

bool isUserInGroupSimple(const Passwd& user, const Group& group) {
  if (!user.found || !group.found) return false;
  if (group.gr.gr_gid == user.pw.pw_gid) return true;
  for (char** m = group.gr.gr_mem; m && *m; ++m)
    if (std::strcmp(*m, user.pw.pw_name) == 0) return true;
  return false;
}

bool isUserInGroup(const Passwd& user, const Group& group) {
  if (isUserInGroupSimple(user, group)) return true;
  if (!user.found || !group.found) return false;
  // The account database may add groups the member lists above don't show
  // (directory services behind NSS).
  int n = 64;
  std::vector<gid_t> groups;
  for (int attempt = 0; attempt < 8; ++attempt) {
    groups.assign(static_cast<size_t>(n), 0);
    int count = n;
    if (::getgrouplist(user.pw.pw_name, user.pw.pw_gid, groups.data(), &count) >= 0) {
      for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == group.gr.gr_gid) return true;
      return false;
    }
    if (count <= n) return false;
    n = count;
  }
  return false;
}

}  // namespace os
