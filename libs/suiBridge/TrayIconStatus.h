#pragma once

#include <string>

#include "io/MsgIpc.h"
#include "score/StatusDb.h"

namespace score {
class StatusEventDb;
}

namespace suiBridge {

// Where the status icon's three values go (the bridge keeps them).
class TrayIconStatusCallback {
 public:
  virtual ~TrayIconStatusCallback() = default;
  // 0 normal, 1 warning, 2 error.
  virtual void setStatusLevel(int level) = 0;
  // 0 running, 1 a viewer is connected, 2 the icon is hidden.
  virtual void setServerState(int state) = 0;
  virtual void setPrivacy(bool on) = 0;
};

// What the status icon shows, from those values.
class TrayIconDataProvider {
 public:
  virtual ~TrayIconDataProvider() = default;
  virtual bool isIconVisible() = 0;
  virtual const char* iconName() = 0;
  // Null: none.
  virtual const char* overlayName() = 0;
  virtual const char* statusWord() = 0;
  virtual std::string toolTip() = 0;
};

// The status from the server itself: "updateUi" (mode, state),
// "privacyStatus" and the worst severity of its status events. Exists
// only while no desktop application is connected.
class TrayIconServerStatus : private score::StatusDb::Observer, private io::MsgIpc::Reader {
 public:
  TrayIconServerStatus(io::MsgIpc* server, score::StatusEventDb* events,
                       TrayIconStatusCallback* callback);
  ~TrayIconServerStatus() override;
  TrayIconServerStatus(const TrayIconServerStatus&) = delete;
  TrayIconServerStatus& operator=(const TrayIconServerStatus&) = delete;

 private:
  void statusDbChanged(score::StatusDb* db) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  score::StatusEventDb* events_;
  TrayIconStatusCallback* callback_;
};

// The status from the desktop application ("updateTrayIcon"), while it is
// connected.
class TrayIconUiStatus : private io::MsgIpc::Reader {
 public:
  TrayIconUiStatus(io::MsgIpc* ui, TrayIconStatusCallback* callback);
  ~TrayIconUiStatus() override;
  TrayIconUiStatus(const TrayIconUiStatus&) = delete;
  TrayIconUiStatus& operator=(const TrayIconUiStatus&) = delete;

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  TrayIconStatusCallback* callback_;
};

// The server's "setServerName": the last name, kept for the application.
class ServerNameReader : private io::MsgIpc::Reader {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void serverNameChanged(const std::string& name) = 0;
  };

  ServerNameReader(io::MsgIpc* server, Listener* listener);
  ~ServerNameReader() override;
  ServerNameReader(const ServerNameReader&) = delete;
  ServerNameReader& operator=(const ServerNameReader&) = delete;

  bool hasName() const { return hasName_; }
  const std::string& name() const { return name_; }

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  Listener* listener_;
  std::string name_;
  bool hasName_ = false;
};

}  // namespace suiBridge
