#pragma once

#include <memory>

#include "io/Io.h"

namespace plat {
class Exception;
}
namespace rfb {
class ConnClose;
}

namespace vwr {

class CConn;
class CSession;

// One session's part of a feature. The session calls these in the order
// of its life; every one does nothing by default.
class CModule {
 public:
  explicit CModule(CSession* session) : session_(session) {}
  virtual ~CModule();
  CModule(const CModule&) = delete;
  CModule& operator=(const CModule&) = delete;

  // up: the session made a connection object, or the module joined while
  // one exists; down: it goes, or the module leaves while it exists.
  virtual void connectionChanged(CConn* conn, bool up) {}
  virtual void settingsChanged() {}
  // False defers the session's close until the module calls close again.
  virtual bool canClose() { return true; }
  // The transport is up and the exchange about to start; may throw
  // rfb::ConnClose to end the session.
  virtual void connectionInfo() {}
  virtual void serverVersionKnown() {}
  virtual void uiEvent() {}
  // The connection completed its initialisation; again after each
  // reconnection.
  virtual void sessionStarted() {}
  // The session puts a question to its user (a password, an identity, a
  // warning, a login form); from here the user sets the pace.
  virtual void userAsked() {}
  // May rewrite the reason's texts; true settles the translation and no
  // later module is asked.
  virtual bool connectFailed(const plat::Exception& error, rfb::ConnClose& reason) { return false; }
  // The attempt ended for the reason before its desktop showed, and not
  // because the viewer closed it; true has the session try again at once,
  // where the module asks its user anew. Every module is asked.
  virtual bool retryAfter(const rfb::ConnClose& reason) { return false; }
  virtual void audioChanged() {}
  virtual void framebufferUpdated() {}
  // Null: the default status.
  virtual void showStatus(const char* text) {}
  virtual void windowResized() {}
  virtual void surfaceForegrounded() {}
  // A connector for this session's attempt, or none.
  virtual std::unique_ptr<io::IoConnector> makeConnector() { return nullptr; }
  virtual void currentSurfaceChanging() {}
  virtual void currentSurfaceChanged() {}
  virtual void logonDesktopChanged() {}
  // A connector of the kind makeConnector gave, that asks nobody anything:
  // the session tries with it whether a server it lost touch with takes
  // connections again. None where a try costs more than a connection (a
  // rendezvous through a cloud service).
  virtual std::unique_ptr<io::IoConnector> makeProbeConnector() { return nullptr; }

  CSession* session() const { return session_; }

 protected:
  CSession* session_;  // not owned
};

}  // namespace vwr
