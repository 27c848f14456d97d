#include "zitherWrapper/ZitherWrapper.h"

#include "plat/Assert.h"

namespace ztw {

namespace {
ZitherWrapper* installed = nullptr;
}

ZitherWrapper& ZitherWrapper::inst() {
  ZitherWrapper* inst = installed;
  PLAT_ASSERT(inst);
  return *inst;
}

void ZitherWrapper::setInst(ZitherWrapper* wrapper) { installed = wrapper; }

ZitherWrapper::~ZitherWrapper() {
  // A wrapper that goes (in tests) leaves none behind rather than a dangling one.
  if (installed == this) installed = nullptr;
}

}  // namespace ztw
