#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"

namespace host {

// The main window's channels that the address book will own, in the least
// form the main window needs until it comes:
//  - "com.tessaly.connect/abAppChCb": "hostStringConnect" starts a
//    connection for the typed address ("deviceConnect" waits for the
//    device list);
//  - "com.tessaly.viewer/abModule": "focusChanged" is noted, "windowClosed"
//    ends the run;
//  - "com.tessaly.connect/obConns" and "ibConns": "paramChanged" with
//    whether outbound and inbound connections are allowed, sent once the
//    application has started.
class AbAppChannels {
 public:
  static constexpr const char* kAppChannel = "com.tessaly.connect/abAppChCb";
  static constexpr const char* kModuleChannel = "com.tessaly.viewer/abModule";
  static constexpr const char* kObConnsChannel = "com.tessaly.connect/obConns";
  static constexpr const char* kIbConnsChannel = "com.tessaly.connect/ibConns";

  // Starts a connection process for a server address (trimmed, never
  // empty); throws plat::Exception when it cannot.
  using StartConnection = std::function<void(const std::string& address)>;

  AbAppChannels(StartConnection startConnection, std::function<void()> windowClosed);
  ~AbAppChannels();
  AbAppChannels(const AbAppChannels&) = delete;
  AbAppChannels& operator=(const AbAppChannels&) = delete;

  // Tells the interface which directions are allowed.
  void sendConnsAllowed(bool outbound, bool inbound);
  bool focused() const { return focused_; }

  // The address without the blanks around it; "" when nothing is left.
  static std::string trimAddress(const std::string& text);

 private:
  StartConnection startConnection_;
  std::function<void()> windowClosed_;
  bool focused_ = false;
  std::unique_ptr<ztw::CallbackChannel> app_;
  std::unique_ptr<ztw::CallbackChannel> module_;
  std::unique_ptr<ztw::CallableChannel> obConns_;
  std::unique_ptr<ztw::CallableChannel> ibConns_;
};

}  // namespace host
