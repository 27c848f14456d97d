#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

#include <vector>

#include "plat/String.h"

namespace os {

// An account record with the buffer that holds its texts. The buffer is
// wiped when the record goes.
struct Passwd {
  struct passwd pw {};
  std::vector<char> buf;
  bool found = false;

  Passwd() = default;
  ~Passwd();
  Passwd(const Passwd&) = delete;
  Passwd& operator=(const Passwd&) = delete;
};

struct Group {
  struct group gr {};
  std::vector<char> buf;
  bool found = false;

  Group() = default;
  ~Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
};

// Fills the record by name or by user id. An absent account throws a
// plat::SystemException "getpwnam(<name>): account not found" (or
// "getpwuid(<uid>)..."); a null name ": null name"; other failures carry the
// system error.
void getPasswd(Passwd& rec, bool byName, const char* name, uid_t uid);
// By name; when there is none and the text is a whole decimal number, by
// that user id (then `wasNumber` is set). Lookup errors answer false.
bool getPasswdByNameOrId(Passwd& rec, const char* text, bool& wasNumber);
// The account's name, or the fallback when there is none.
plat::String userNameOf(uid_t uid, const char* fallback);
// The effective user's name; without throwing, the empty text on failure.
plat::String getUserName(bool throwOnError);

// Fills the record by name (when given) or by group id; failure or an absent
// group throws plat::SystemException "getgrnam"/"getgrgid" (number 0 when
// simply not found).
void getGroup(Group& rec, const char* name, gid_t gid);
// By name; when that fails and the text is a whole decimal number, by that
// id (then `wasNumber` is set and a failure answers false).
bool getGroupByNameOrId(Group& rec, const char* text, bool& wasNumber);

// The group is the user's primary group, lists the user, or is one of the
// groups the account database gives the user.
bool isUserInGroup(const Passwd& user, const Group& group);
// The first two tests only.
bool isUserInGroupSimple(const Passwd& user, const Group& group);

}  // namespace os
