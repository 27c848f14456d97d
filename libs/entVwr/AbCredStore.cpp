#include "entVwr/AbCredStore.h"

#include <unistd.h>

#include "entVwr/AbComms.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace entVwr {

namespace {
plat::LogSrc vlog("AbCredStore");
}  // namespace

AbCredStore& AbCredStore::instance() {
  // Never destroyed: sessions may save while the process ends.
  static AbCredStore* store = new AbCredStore(&os::PersistentStore::getDefault());
  return *store;
}

AbCredStore::AbCredStore(os::PersistentStore* under, const char* pipePath)
    : under_(under), pipePath_(pipePath && *pipePath ? plat::String(pipePath) : plat::String()) {}

AbCredStore::~AbCredStore() = default;

bool AbCredStore::load(const char* key, plat::MBuf& data) { return under_->load(key, data); }

void AbCredStore::save(const char* key, const plat::MBuf& data) {
  under_->save(key, data);
  const plat::String path = pipePath_ ? pipePath_ : abCommsPath();
  if (AbComms::listensHere(path.c_str())) return;
  try {
    AbCommsClientHelper client(path.c_str(), ::geteuid());
    client.send("cloudReloadCreds");
  } catch (const plat::Exception& e) {
    vlog.debug("No address book told of the new credentials: %s", e.msg());
  }
}

}  // namespace entVwr
