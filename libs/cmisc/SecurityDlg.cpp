/*
 * Holds the process's single security prompt factory, which get returns by reference, so callers
 * have no null to check but must expect the exception.
 */
#include "cmisc/SecurityDlg.h"

#include "plat/Exception.h"

namespace cmisc {

namespace {
SecurityDlgFactory* gFactory = nullptr;
}

SecurityDlgCallback::~SecurityDlgCallback() = default;
SecurityDlg::~SecurityDlg() = default;
SecurityDlgFactory::~SecurityDlgFactory() {
  // Only the factory still installed clears the pointer.
  if (gFactory == this) gFactory = nullptr;
}

void SecurityDlgFactory::install(SecurityDlgFactory* factory) { gFactory = factory; }

SecurityDlgFactory& SecurityDlgFactory::get() {
  if (!gFactory) throw plat::Exception("No SecurityDlgFactory");
  return *gFactory;
}

}  // namespace cmisc
