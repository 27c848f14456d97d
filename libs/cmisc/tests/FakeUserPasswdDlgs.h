#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmisc/UserPasswdDlg.h"

namespace cmisctest {

// The user-name-and-password prompts, answered by the test. Each question
// is noted in `asks` as "<title>[ save] <passwd-only|user>" and its
// subtitle in `subtitles`.
class FakeUserPasswdDlgs : public cmisc::UserPasswdDlgFactory {
 public:
  struct Dlg : cmisc::UserPasswdDlg {
    explicit Dlg(FakeUserPasswdDlgs* f) : owner(f) {}
    ~Dlg() override { owner->open = nullptr; }
    void show() override { owner->shown++; }
    void setFailure(const char* text) override { owner->failures.push_back(text); }
    // Answers from inside the prompt, which its module may delete meanwhile.
    void enter(const char* user, const char* password, bool save);
    FakeUserPasswdDlgs* owner;
  };
  std::unique_ptr<cmisc::UserPasswdDlg> create(vwr::CSession*, cmisc::UserPasswdDlgCallback* cb,
                                               const char* title, bool allowSave,
                                               bool userNameFixed, const char* subtitle,
                                               const char*) override;
  // Answers the open prompt.
  void answer(const char* user, const char* password, bool save = false);

  cmisc::UserPasswdDlgCallback* callback = nullptr;
  Dlg* open = nullptr;
  std::vector<std::string> asks;
  std::vector<std::string> subtitles;
  // What each prompt was told of the answer refused before it.
  std::vector<std::string> failures;
  int shown = 0;
};

}  // namespace cmisctest
