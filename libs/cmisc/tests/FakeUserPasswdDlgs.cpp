#include "FakeUserPasswdDlgs.h"

#include "plat/SecureString.h"

namespace cmisctest {

void FakeUserPasswdDlgs::Dlg::enter(const char* user, const char* password, bool save) {
  owner->callback->userPasswdEntered(user, plat::SecureString(plat::String(password)), save);
}

std::unique_ptr<cmisc::UserPasswdDlg> FakeUserPasswdDlgs::create(
    vwr::CSession*, cmisc::UserPasswdDlgCallback* cb, const char* title, bool allowSave,
    bool userNameFixed, const char* subtitle, const char*) {
  callback = cb;
  asks.push_back(std::string(title) + (allowSave ? " save" : "") +
                 (userNameFixed ? " passwd-only" : " user"));
  subtitles.push_back(subtitle ? subtitle : "");
  auto dlg = std::make_unique<Dlg>(this);
  open = dlg.get();
  return dlg;
}

void FakeUserPasswdDlgs::answer(const char* user, const char* password, bool save) {
  callback->userPasswdEntered(user, plat::SecureString(plat::String(password)), save);
}

}  // namespace cmisctest
