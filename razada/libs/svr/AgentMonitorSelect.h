#pragma once

#include "io/MsgIpc.h"
#include "os/Displays.h"
#include "plat/MonitorInfo.h"

namespace rdr {
class OutStream;
}

namespace svr {

// Where the desktop sends the monitor list ("monitorsUpdated").
class MonitorSelectResponse {
 public:
  virtual ~MonitorSelectResponse();
  // configured and current: the monitor indexes in decimal, or null for none.
  virtual void monitorsUpdated(const plat::MonitorList& list, const char* configured,
                               const char* current) = 0;
};

// The desktop's side: the viewer's choice of monitor, null for all.
class MonitorSelectCallback {
 public:
  virtual ~MonitorSelectCallback();
  virtual void setMonitor(const char* text) = 0;
};

// One monitor record as the monitor-selection extension reads it: u8 main,
// u8 built in, u8 0, u8 flag, u32 bits per pixel, four s32 x1, y1, x2, y2,
// str8 id, str8 name, str8 empty.
void writeMonitorInfo(rdr::OutStream& os, const plat::MonitorInfo& monitor);
// The records of the monitors, in order: id is the index, the name the X
// monitor's, the main one the primary (or, when none is, the first at the
// origin), 32 bits per pixel.
plat::MonitorList monitorList(const os::DisplayList& displays);

// The configured index is the Monitor value when it names a monitor, else
// -1; the effective one is that value, else the viewer's selection when it
// names a monitor, else -1.
struct MonitorIndexes {
  int configured = -1;
  int effective = -1;
};
MonitorIndexes monitorIndexes(int monitorParam, int viewerSelection, int count);

// Serves "setMonitor" and sends "monitorsUpdated" on the agent's channel.
class AgentMonitorSelect : private io::MsgIpc::Reader, public MonitorSelectResponse {
 public:
  // Neither is owned; both must outlive this object.
  AgentMonitorSelect(io::MsgIpc* channel, MonitorSelectCallback* desktop);
  ~AgentMonitorSelect() override;

  void monitorsUpdated(const plat::MonitorList& list, const char* configured,
                       const char* current) override;

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  io::MsgIpc* ipc_;
  MonitorSelectCallback* desktop_;
};

}  // namespace svr
