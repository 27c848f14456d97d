#pragma once

#include <cstdint>

namespace rdr {
class InStream;
}

namespace rfb {

class Connection;

// A named protocol feature that both sides enable before exchanging its
// messages. Extensions are registered with a connection, started in its
// extension phase and then announced to the peer.
class Extension {
 public:
  virtual ~Extension();
  virtual const char* name() const = 0;
  // Reads one extension message; true when all of it was consumed.
  virtual bool processMsg(rdr::InStream& in, Connection& conn) = 0;
  virtual void writeReady(Connection& conn) {}
  virtual void syncReceived(Connection& conn, uint32_t id) {}
  virtual void enabled(Connection& conn, bool on) {}
  virtual void peerEnabled(Connection& conn, const char* name, bool on) {}
  // The extension phase runs; the base reports ready at once.
  virtual void start(Connection& conn, bool on);
  virtual void initialised(Connection& conn) {}
  virtual bool query() const { return false; }
  // A security type the extension adds to the server's offer, or 0.
  virtual uint32_t secType() const { return 0; }
};

class CExtension : public Extension {};

}  // namespace rfb
