#include "StubPasswordStore.h"

namespace abtest {

bool StubPasswordStore::get(const char*, plat::SecureString&) { return false; }
void StubPasswordStore::list(std::vector<Entry>&) {}
bool StubPasswordStore::has(const char*) { return false; }
bool StubPasswordStore::isEmpty() { return true; }
void StubPasswordStore::set(const char*, const char*) {}
void StubPasswordStore::setMany(const std::vector<Entry>&) {}
void StubPasswordStore::remove(const char*) {}
void StubPasswordStore::clear(bool) {}

}  // namespace abtest
