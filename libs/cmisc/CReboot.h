#pragma once

#include <memory>

#include "cmisc/Elevation.h"
#include "cmisc/MsgBox.h"
#include "rfb/ElevateExtensions.h"

namespace vwr {
class CSession;
}

namespace cmisc {

// Restarting the remote computer through the server's "Reboot" extension.
// When the server demands elevation first, a reboot runs an elevation
// request on the session's elevation object and reboots once it succeeds;
// otherwise the user confirms in a message box.
class CReboot : private rfbext::CRebootExtension::Callback,
                private Elevation::Callback,
                private ElevationRequest::Callback,
                private MsgBoxCallback {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void rebootStateChanged() = 0;
  };

  CReboot(vwr::CSession* session, Callback* callback);
  ~CReboot() override;
  CReboot(const CReboot&) = delete;
  CReboot& operator=(const CReboot&) = delete;

  // Registers or removes "Reboot" on the session's connection.
  void connectionChanged(bool up);
  bool isEnabled() const;
  void reboot();
  bool needsElevation() const { return needsElevation_; }

 private:
  void doReboot();
  void showBox(const char* text, uint32_t style);
  // The session's elevation object, while it lives.
  Elevation* elevation() const { return Elevation::forSession(session_); }

  void rebootNeedsElevation(bool needs) override;
  void rebootFailed(const char* reason) override;
  void rebootOfferChanged() override;
  void elevationStateChanged() override;
  void requestDone(const char* failure) override;
  void questionAnswered(MsgBox* box, bool yes) override;

  vwr::CSession* session_;
  Callback* callback_;
  rfbext::CRebootExtension ext_{this};
  bool needsElevation_ = true;
  std::unique_ptr<ElevationRequest> request_;
  std::unique_ptr<MsgBox> box_;
  // The box's answer reboots only when it was the question.
  bool boxAsks_ = false;
};

}  // namespace cmisc
