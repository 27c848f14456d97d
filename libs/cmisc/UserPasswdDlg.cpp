/*
 * Holds the process's single credential prompt factory; the interface side must install one before
 * get is called, or get throws.
 */
#include "cmisc/UserPasswdDlg.h"

#include "plat/Exception.h"

namespace cmisc {

namespace {
UserPasswdDlgFactory* gFactory = nullptr;
}

UserPasswdDlgCallback::~UserPasswdDlgCallback() = default;
UserPasswdDlg::~UserPasswdDlg() = default;
UserPasswdDlgFactory::~UserPasswdDlgFactory() {
  // Destroying a factory that was already replaced leaves the newer one installed.
  if (gFactory == this) gFactory = nullptr;
}

void UserPasswdDlgFactory::install(UserPasswdDlgFactory* factory) { gFactory = factory; }

UserPasswdDlgFactory& UserPasswdDlgFactory::get() {
  if (!gFactory) throw plat::Exception("No UserPasswdDlgFactory");
  return *gFactory;
}

}  // namespace cmisc
