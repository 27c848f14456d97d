#pragma once

#include <memory>

#include "ab/OfflineTeams.h"
#include "entVwr/AbModule.h"

namespace entVwr {

// The offline teams in the address book: the browser of the folders that
// "OfflineTeams" names, made at start. A change of their content makes the
// page list the devices again.
class AbModuleOfflineTeams : public AbModule, private ab::OfflineTeams::Callback {
 public:
  explicit AbModuleOfflineTeams(AbApp* app);
  ~AbModuleOfflineTeams() override;

  void start() override;
  // A connection process asked for a refresh: the folders are read again.
  void refreshUi() override;

  // Null before start.
  ab::OfflineTeams* browser() const { return browser_.get(); }

 private:
  void changed() override;

  std::unique_ptr<ab::OfflineTeams> browser_;
};

}  // namespace entVwr
