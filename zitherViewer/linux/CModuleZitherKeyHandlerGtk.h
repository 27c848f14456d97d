#pragma once

#include <memory>

#include "entVwr/CModuleZitherKeyHandler.h"
#include "ui/gtk/AppEventFilter.h"
#include "vwr/CFeature.h"

namespace vwr {
class CKeyboardGtk;
}

namespace entVwr {

// The key handler on GTK: every key event of the process's interface
// windows passes through it (an application event filter, ahead of GTK's
// dispatch to the web view), and their focus changes move the keyboard grab.
class CModuleZitherKeyHandlerGtk : public CModuleZitherKeyHandlerBase, public ui::AppEventFilter {
 public:
  explicit CModuleZitherKeyHandlerGtk(vwr::CSession* session);
  ~CModuleZitherKeyHandlerGtk() override;

  bool filterEvent(GdkEvent* event) override;
  vwr::CKeyboardGtk* gtkKeyboard() const { return gtkKeyboard_; }

 protected:
  std::unique_ptr<SessionKeyboard> makeKeyboard() override;

 private:
  vwr::CKeyboardGtk* gtkKeyboard_ = nullptr;  // the base's keyboard
};

// "ZitherKeyHandlerGtk": one key handler per session.
class CFeatureZitherKeyHandlerGtk : public vwr::CFeature {
 public:
  static constexpr const char* kName = "ZitherKeyHandlerGtk";
  explicit CFeatureZitherKeyHandlerGtk(vwr::CFeatureMgr* manager) : CFeature(kName, manager) {}

 protected:
  void createModule(vwr::CSession* session) override {
    registerModule(std::make_unique<CModuleZitherKeyHandlerGtk>(session));
  }
};

}  // namespace entVwr
