// A connection file opened from the desktop, as the viewer reads it: it is
// refused with plat::Exception, or gives a record with a host that passes
// the check again, none of the settings a file may not give, no password
// and no identity; that record, written back in its text form, reads again
// to the same host and fields.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "entVwr/OpenedConnection.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "rdr/MemOutStream.h"
#include "vwr/ConnParams.h"
#include "vwr/ServerRec.h"
#include "vwr/SyncableStore.h"

namespace {

plat::Configuration* params = nullptr;
std::string path;

void write(const uint8_t* data, size_t size) {
  vwr::SyncableStoreFile::writeFile(path.c_str(), data, static_cast<int32_t>(size));
}

void checkOpened(const vwr::ServerRec& rec) {
  entVwr::checkHost(rec.host(), "fuzz");
  if (rec.hasField("Password") || rec.password().size() || rec.identity().size() ||
      !rec.hasField(entVwr::kOpenedFileField))
    std::abort();
  for (const auto& [name, value] : rec.fields()) {
    const plat::ConfigParameter* param = params->find(name.get());
    if (entVwr::linkMayNotSet(param ? param->getName() : name.get(), value.get())) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  params = new plat::Configuration("Connection");
  vwr::registerConnParams(*params);
  const char* tmp = std::getenv("TMPDIR");
  path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qtm-fuzz-" + std::to_string(::getpid()) +
         ".tolmar";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  write(data, size);
  plat::SharedPtr<vwr::ServerRec> rec;
  try {
    rec = entVwr::readConnectionFile(path.c_str(), *params);
  } catch (const plat::Exception&) {
    ::unlink(path.c_str());
    return 0;
  }
  checkOpened(*rec);
  rdr::MemOutStream out;
  rec->write(out);
  write(out.data(), static_cast<size_t>(out.length()));
  plat::SharedPtr<vwr::ServerRec> again = entVwr::readConnectionFile(path.c_str(), *params);
  ::unlink(path.c_str());
  checkOpened(*again);
  // The first read's marks are dropped and set afresh; all else is kept.
  vwr::FieldMap a = rec->fields(), b = again->fields();
  a.erase(plat::String(entVwr::kIgnoredInFileField));
  b.erase(plat::String(entVwr::kIgnoredInFileField));
  if (a != b) std::abort();
  return 0;
}
