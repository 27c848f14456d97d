#pragma once

#include <memory>
#include <vector>

#include "cmisc/MsgBox.h"
#include "rfb/ElevateExtensions.h"

namespace vwr {
class CSession;
}

namespace cmisc {

class ElevationRequest;

// A session's elevation to an administrator's rights through the server's
// "Elevate" extension. A request asks the user for credentials (the
// subclass's prompt), sends them once and ends with the server's answer.
// Credentials never cross a link that is neither encrypted nor a secure
// transport other than a loopback connection, are kept only while they are
// sent, and never reach the log.
// One per session at most; the session's reboot object finds it with
// forSession.
class Elevation : private rfbext::CElevateExtension::Callback,
                  private rfbext::CElevatedExtension::Callback,
                  private MsgBoxCallback {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void elevationStateChanged() = 0;
  };

  // Failure texts of a request.
  static constexpr const char* kAborted = "Aborted";
  static constexpr const char* kCancelled = "Cancelled";
  static constexpr const char* kNotConnected = "Not connected";
  static constexpr const char* kDisabled = "Elevate disabled";
  static constexpr const char* kUnencrypted = "Elevation needs an encrypted connection";

  explicit Elevation(vwr::CSession* session);
  // Answers a pending request with "Aborted".
  ~Elevation() override;
  Elevation(const Elevation&) = delete;
  Elevation& operator=(const Elevation&) = delete;

  static Elevation* forSession(vwr::CSession* session);

  void addCallback(Callback* callback);
  // Every occurrence.
  void removeCallback(Callback* callback);
  // Registers or removes both extensions on the session's connection.
  void connectionChanged(bool up);
  // Whether the server offers "Elevate" on this connection; callbacks hear
  // of a change.
  void sessionStarted();
  bool isAvailable() const { return available_; }
  bool isElevated() const { return elevated_; }
  ElevationRequest* pending() const { return pending_; }
  // The pending request's credentials went to the server; its answer is awaited.
  bool awaitingServer() const { return awaiting_; }

 protected:
  // Asks the user for the request's credentials (show), or withdraws the
  // question (the request went before it was answered).
  virtual void showPrompt(ElevationRequest* request, bool show) = 0;
  // The user's answer to the pending request. Declined: the request ends
  // with reason. Accepted: user null lets the server ask the user at its
  // end. Answers after the first, or with no request pending, are ignored.
  void cancel(const char* reason);
  void sendCredentials(const char* user, const char* password);

  vwr::CSession* session_;

 private:
  friend class ElevationRequest;
  void addRequest(ElevationRequest* request);
  void removeRequest(ElevationRequest* request);
  // Ends the pending request: null for success, else the failure text. A
  // failed elevation is logged, audited and shown.
  void finish(const char* failure, bool elevationFailed);
  bool connected() const;
  bool secureLink() const;
  void audit(const char* type, const char* result, const char* messageId);
  void showFailure(const char* reason);

  void elevateResult(bool ok, const char* reason) override;
  void elevatedChanged(bool elevated) override;
  void questionAnswered(MsgBox* box, bool yes) override;

  rfbext::CElevateExtension elevateExt_{this};
  rfbext::CElevatedExtension elevatedExt_{this};
  std::vector<Callback*> callbacks_;
  bool available_ = false;
  bool elevated_ = false;
  bool awaiting_ = false;
  ElevationRequest* pending_ = nullptr;
  std::unique_ptr<MsgBox> failureBox_;
};

// One elevation the user asked for. Making it hands it to the elevation
// (an older pending request ends "Aborted"); deleting it withdraws it.
class ElevationRequest {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // failure: null when the session is elevated, else why not ("Aborted",
    // "Cancelled", "Not connected", the server's reason, ...). The callback
    // may delete the request inside the call.
    virtual void requestDone(const char* failure) = 0;
  };

  // forReboot: asked by the session's reboot object.
  ElevationRequest(Elevation* elevation, Callback* callback, bool forReboot);
  ~ElevationRequest();
  ElevationRequest(const ElevationRequest&) = delete;
  ElevationRequest& operator=(const ElevationRequest&) = delete;

  bool forReboot() const { return forReboot_; }
  bool answered() const { return answered_; }
  bool done() const { return elevation_ == nullptr; }

 private:
  friend class Elevation;
  Elevation* elevation_;
  Callback* callback_;
  bool forReboot_;
  bool answered_ = false;
};

}  // namespace cmisc
