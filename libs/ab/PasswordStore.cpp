/*
 * Setting a password here stores nothing: one entry logs its name, a batch logs its count unless
 * it is empty, and no password reaches the log.
 */
#include "ab/PasswordStore.h"

#include "plat/LogSrc.h"

namespace ab {

namespace {

plat::LogSrc vlog("PasswordStore");

}  // namespace

PasswordStore::~PasswordStore() = default;

void NoPasswordStore::set(const char* name, const char* password) {
  vlog.info("No password store: the password of %s is not kept", name ? name : "(none)");
}

void NoPasswordStore::setMany(const std::vector<Entry>& entries) {
  if (!entries.empty())
    vlog.info("No password store: %d passwords are not kept", static_cast<int>(entries.size()));
}

}  // namespace ab
