#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rfb/Extension.h"
#include "rfb/Rect.h"

namespace rfbext {

// One remote monitor as the server describes it.
struct MonitorRecord {
  bool flag0 = false;
  bool flag1 = false;
  bool flag3 = true;
  uint32_t number = 0;
  rfb::Rect rect;
  std::string id;
  std::string name;
};

// Reads one monitor record of the list message.
MonitorRecord readMonitorRecord(rdr::InStream& in);

// The client side of "MonitorSelect": the server tells which monitors it has
// and which one it sends; the client asks for one monitor or the whole
// desktop. Server messages start with a type byte: 0 the monitor list, 1 the
// availability, 2 a flag nobody here uses, 3 the monitor now sent.
class CMonitorSelectExtension : public rfb::CExtension {
 public:
  class Callback {
   public:
    virtual void monitorsUpdated(const std::vector<MonitorRecord>& monitors,
                                 const std::optional<std::string>& currentId, bool available) = 0;
    virtual void currentMonitorChanged(const std::optional<std::string>& id) = 0;
    virtual void flagChanged(bool on) = 0;
    virtual void availabilityChanged(bool available) = 0;
    virtual ~Callback() = default;
  };

  static constexpr const char* kName = "MonitorSelect";

  explicit CMonitorSelectExtension(Callback* callback) : callback_(callback) {}

  const char* name() const override { return kName; }
  bool processMsg(rdr::InStream& in, rfb::Connection& conn) override;
  void enabled(rfb::Connection& conn, bool on) override;
  void peerEnabled(rfb::Connection& conn, const char* name, bool on) override;

  // Registers the extension on the connection (enableExtension) or removes
  // it; it serves one connection at a time.
  void registerOn(rfb::Connection& conn, bool add);

  // Asks for the monitor with that identifier; none or empty is the whole
  // desktop. Nothing is sent while no connection holds the extension.
  void select(const std::optional<std::string>& id);

  // One server message, as processMsg reads it (the type byte first).
  void readServerMsg(rdr::InStream& in);

  rfb::Connection* connection() const { return connection_; }
  const std::vector<MonitorRecord>& monitors() const { return monitors_; }

 private:
  void requestList(rfb::Connection& conn);

  Callback* callback_;
  rfb::Connection* connection_ = nullptr;
  bool enabled_ = false;
  bool requested_ = false;
  std::vector<MonitorRecord> monitors_;
};

// Holds nothing: its presence on a connection tells the server that the
// viewer can show several surfaces.
class MultiSurfaceExtension : public rfb::CExtension {
 public:
  const char* name() const override { return "MultiSurface"; }
  bool processMsg(rdr::InStream&, rfb::Connection&) override { return true; }
};

}  // namespace rfbext
