#pragma once

#include <memory>

#include "cmisc/Toolbar.h"
#include "vwr/CModule.h"
#include "zitherWrapper/ListenerList.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace entVwr {

// The session's toolbar items as the page shows them: the window has no
// native toolbar, so the items modules add to the session's toolbar go to
// the pinned toolbar's menu ("setItems"), and the page hands the user's
// choice back by action identifier ("choose"). It holds the session's F8
// menu too, whose items the key handler runs by their mnemonic letter
// pressed while F8 is held: the window shows no menu for F8.
class CModuleZitherToolbar : public vwr::CModule {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/toolbarItems";

  explicit CModuleZitherToolbar(vwr::CSession* session);
  ~CModuleZitherToolbar() override;

  void sessionStarted() override { sendItems(); }
  cmisc::Toolbar& toolbar() { return toolbar_; }
  cmisc::F8Menu& f8Menu() { return f8Menu_; }

 private:
  void sendItems();

  cmisc::Toolbar toolbar_;
  cmisc::F8Menu f8Menu_;
  std::unique_ptr<ztw::MultiWindowCallableChannel> itemsCh_;
  std::unique_ptr<ztw::MultiWindowCallbackChannel> chooseCh_;
  ztw::Subscription created_;
};

}  // namespace entVwr
