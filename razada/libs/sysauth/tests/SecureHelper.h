#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "plat/Exception.h"
#include "plat/File.h"
#include "rfb/ConnClose.h"

// What the PAM tests share: qtmpamhelper for the tests that run it as root
// (QTM_PAM_HELPER names the built one) and the outcomes of a check.
namespace sysauthtest {

// The helper must lie where only root controls the path, as the checks
// demand: the build folder when it is such a place (a clone under /tmp is
// not), else a copy in a folder of its own under /run.
class SecureHelper {
 public:
  SecureHelper() {
    try {
      plat::checkPathSecure(QTM_PAM_HELPER, {0});
      path_ = QTM_PAM_HELPER;
      dir_ = "/run";
      return;
    } catch (const plat::Exception&) {
    }
    std::string tmpl = "/run/qtmpamhelper-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    ::chmod(tmpl.c_str(), 0755);
    own_ = dir_ = tmpl;
    path_ = dir_ + "/qtmpamhelper";
    std::ifstream in(QTM_PAM_HELPER, std::ios::binary);
    std::ofstream(path_, std::ios::binary) << in.rdbuf();
    ::chmod(path_.c_str(), 0755);
  }
  ~SecureHelper() {
    if (own_.empty()) return;
    ::unlink(path_.c_str());
    ::rmdir(own_.c_str());
  }
  const std::string& path() const { return path_; }
  // A folder the checks accept, for helpers that are not there.
  const std::string& dir() const { return dir_; }

 private:
  std::string path_, dir_, own_;
};

inline const SecureHelper& secureHelper() {
  static SecureHelper helper;
  return helper;
}

// How a check ended: it let the user in or not, or threw a refusal of the
// account rules (a connection close) or another error.
enum Outcome { kIn, kOut, kDenied, kError };

// Runs a check that answers whether it let the user in; what it threw is
// compared with the expected outcome and its text.
template <typename F>
void expectOutcome(Outcome expected, const char* text, F run) {
  try {
    EXPECT_EQ(run() ? kIn : kOut, expected);
  } catch (const rfb::ConnClose& e) {
    EXPECT_EQ(expected, kDenied) << e.msg();
    EXPECT_STREQ(e.msg(), text);
    EXPECT_EQ(e.reason(), rfb::ConnClose::kAuth);
  } catch (const plat::Exception& e) {
    EXPECT_EQ(expected, kError) << e.msg();
    EXPECT_STREQ(e.msg(), text);
  }
}

}  // namespace sysauthtest
