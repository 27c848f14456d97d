#pragma once

// A configuration dialog of test pages over a real configuration registry,
// counting its commits.

#include <memory>
#include <string>

#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "muimisc/ConfigDlg.h"
#include "muimisc/Sync.h"
#include "plat/Configuration.h"

namespace muimisctest {

class TestDlg : public muimisc::ConfigDlg {
 public:
  TestDlg(uint32_t listStyle, uint32_t priority = 20)
      : ConfigDlg("cfgdlg", "Connection options", {640, 480}, listStyle, 0, nullptr, nullptr,
                  priority) {}
  void commit() override { ++commits; }
  mui::MuButton* button(uint32_t id) { return buttons()->button(id, nullptr); }
  int commits = 0;
};

// A page whose validation the test decides.
class TestPage : public muimisc::ConfigSection {
 public:
  using ConfigSection::ConfigSection;
  bool validate() override { return valid && ConfigSection::validate(); }
  bool valid = true;
};

// The parameters the dialogs of the tests edit.
inline void addTestParams(plat::Configuration& cfg) {
  cfg.setLogChanges(false);
  cfg.newBoolParam("ViewOnly", "Ignore the local keyboard and mouse", false);
  cfg.newBoolParam("Shared", "Leave other viewers connected", true);
  cfg.newStringParam("UserName", "The name to sign in with", "");
  cfg.newIntParam("Quality", "Picture quality", 6, false, 0, 9);
}

}  // namespace muimisctest
