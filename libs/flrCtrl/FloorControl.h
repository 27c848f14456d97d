#pragma once

#include <cstdint>

#include "rfb/Extension.h"
#include "ui/Menu.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"

namespace vwr {
class CSession;
}

namespace flrCtrl {

// "FloorControl_v2": a server where only one viewer at a time controls the
// computer says whether this viewer may take control and whether it has it
// (two u8 flags); the viewer asks with one u8, 1 to take control and 0 to
// release it.
class CFloorControlExtension : public rfb::CExtension {
 public:
  static constexpr const char* kName = "FloorControl_v2";

  class Callback {
   public:
    virtual ~Callback();
    virtual void setState(bool mayTakeControl, bool hasControl) = 0;
    virtual void registerFloorControlledServer(bool on) = 0;
  };

  explicit CFloorControlExtension(Callback* callback) : callback_(callback) {}
  const char* name() const override { return kName; }
  bool processMsg(rdr::InStream& in, rfb::Connection& conn) override;
  void peerEnabled(rfb::Connection& conn, const char* name, bool on) override;

  // False when the connection has no writer now.
  static bool sendRequest(rfb::Connection& conn, bool take);

 private:
  Callback* callback_;
};

// The session toolbar's floor-control item, there while the server offers
// floor control: it shows the server's two flags and sends the user's
// request. Only the server's answer changes the flags.
class CFloorControl : public ui::Menu::ActionCallback, public CFloorControlExtension::Callback {
 public:
  static constexpr const char* kTake = "fcTakeControl";
  static constexpr const char* kRelease = "fcReleaseControl";
  // The item's group in the toolbar's section.
  static constexpr int kPosition = 1;

  explicit CFloorControl(vwr::CSession* session);
  ~CFloorControl() override;
  CFloorControl(const CFloorControl&) = delete;
  CFloorControl& operator=(const CFloorControl&) = delete;

  CFloorControlExtension& extension() { return extension_; }
  bool mayTakeControl() const { return mayTakeControl_; }
  bool hasControl() const { return hasControl_; }
  // The item while the session's toolbar holds it.
  ui::Menu::Item* item() const;

  void menuItemChosen(ui::Menu::Item* item) override;
  void registerFloorControlledServer(bool on) override;
  void setState(bool mayTakeControl, bool hasControl) override;

 private:
  void sendMsgServer(bool take);
  void dropItem();

  vwr::CSession* session_;
  CFloorControlExtension extension_{this};
  ui::Menu::Item* item_ = nullptr;
  bool mayTakeControl_ = false;
  bool hasControl_ = false;
};

class CModuleFloorControl : public vwr::CModule {
 public:
  explicit CModuleFloorControl(vwr::CSession* session);
  ~CModuleFloorControl() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  CFloorControl& floorControl() { return floorControl_; }

 private:
  CFloorControl floorControl_;
};

// "FloorControl": a floor-control module in every session.
class CFeatureFloorControl : public vwr::CFeature {
 public:
  explicit CFeatureFloorControl(vwr::CFeatureMgr* manager) : CFeature("FloorControl", manager) {}

 protected:
  void createModule(vwr::CSession* session) override;
};

}  // namespace flrCtrl
