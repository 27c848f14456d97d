#pragma once

#include <memory>

#include "vwr/CModule.h"

namespace cmisc {

class InfoDlgMui;

// A session's information in the native dialog: each show makes it afresh
// with the current values, over the session's window.
class CModuleInfoDlgEnt : public vwr::CModule {
 public:
  explicit CModuleInfoDlgEnt(vwr::CSession* session);
  ~CModuleInfoDlgEnt() override;

  void show();
  InfoDlgMui* dialog() const { return dialog_.get(); }

 private:
  std::unique_ptr<InfoDlgMui> dialog_;
};

}  // namespace cmisc
