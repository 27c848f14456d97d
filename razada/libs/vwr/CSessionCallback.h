#pragma once

#include <memory>

namespace rfb {
class ManagedPixelBuffer;
}

namespace vwr {

class CSession;

// The owner of a session hears of its record, its settings and its end.
class CSessionCallback {
 public:
  virtual ~CSessionCallback();
  virtual void serverRecChanged(CSession* session) {}
  // A connection has been established (at each reconnection too).
  virtual void sessionConnected(CSession* session) {}
  // The session is about to close (nobody deferred it).
  virtual void sessionClosing(CSession* session) {}
  // The session has ended for good; the owner may delete it from the loop.
  virtual void sessionEnded(CSession* session) {}
  virtual void prefsChanged(CSession* session) {}
  virtual void settingsChanged(CSession* session) {}
  // The picture of an established connection as it went away (only with
  // UpdateScreenshot on); the owner stores it as the record's thumbnail.
  virtual void disconnectScreenshot(CSession* session,
                                    std::unique_ptr<rfb::ManagedPixelBuffer> picture) {}
};

}  // namespace vwr
