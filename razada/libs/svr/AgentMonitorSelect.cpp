/*
 * Carries monitor selection between the desktop and the agent's message channel. Incoming
 * "setMonitor" messages are read and passed to the desktop callback; the desktop's monitor list
 * goes out as "monitorsUpdated". Two free functions prepare what is sent: one turns the X displays
 * into monitor records, the other settles which index is configured and which is in effect.
 */
#include "svr/AgentMonitorSelect.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace svr {

namespace {

plat::LogSrc vlog("AgentMonitorSelect");

}  // namespace

MonitorSelectResponse::~MonitorSelectResponse() = default;
MonitorSelectCallback::~MonitorSelectCallback() = default;

// The record has no length or field tags, so the reader depends on this exact order and these
// widths. Unset strings are written as empty ones.
void writeMonitorInfo(rdr::OutStream& os, const plat::MonitorInfo& m) {
  os.writeU8(m.primary ? 1 : 0);
  os.writeU8(m.builtIn ? 1 : 0);
  os.writeU8(0);
  os.writeU8(m.flag3 ? 1 : 0);
  os.writeU32(static_cast<uint32_t>(m.value));
  os.writeS32(m.left);
  os.writeS32(m.top);
  os.writeS32(m.right);
  os.writeS32(m.bottom);
  os.writeString8(m.id.get() ? m.id.get() : "");
  os.writeString8(m.name.get() ? m.name.get() : "");
  os.writeString8("");
}

plat::MonitorList monitorList(const os::DisplayList& displays) {
  // The second search runs only if no display is marked primary. If none sits at the origin
  // either, main stays -1 and no record is flagged.
  int main = -1;
  for (size_t i = 0; i < displays.size() && main < 0; i++)
    if (displays[i].primary) main = static_cast<int>(i);
  for (size_t i = 0; i < displays.size() && main < 0; i++)
    if (displays[i].bounds.tl == plat::Point(0, 0)) main = static_cast<int>(i);
  plat::MonitorList list;
  int index = 0;
  for (const os::DisplayInfo& d : displays) {
    plat::MonitorInfo m;
    m.primary = index == main;
    m.builtIn = false;  // X does not say which panel is built in
    m.flag3 = true;
    m.value = 32;
    m.left = d.bounds.tl.x;
    m.top = d.bounds.tl.y;
    m.right = d.bounds.br.x;
    m.bottom = d.bounds.br.y;
    m.id = plat::String(std::to_string(index).c_str());
    if (!d.name.empty()) m.name = plat::String(d.name.c_str());
    list.push_back(m);
    index++;
  }
  return list;
}

MonitorIndexes monitorIndexes(int monitorParam, int viewerSelection, int count) {
  MonitorIndexes out;
  // A negative Monitor value is below any count: configured, and "all".
  out.configured = monitorParam < count ? monitorParam : -1;
  // With two monitors, a parameter of 1 gives 1 for both indexes, while 5 with a viewer selection
  // of 0 gives configured -1 and effective 0. With a count of 0 both end as -1.
  if (monitorParam >= 0 && monitorParam < count)
    out.effective = monitorParam;
  else if (viewerSelection >= 0 && viewerSelection < count)
    out.effective = viewerSelection;
  // Folds other negative values such as -3, which passed the test above, into the single "none"
  // value.
  if (out.configured < -1) out.configured = -1;
  return out;
}

AgentMonitorSelect::AgentMonitorSelect(io::MsgIpc* channel, MonitorSelectCallback* desktop)
    : ipc_(channel), desktop_(desktop) {
  setChannel(channel);
  channel->addReader("setMonitor", this);
}

AgentMonitorSelect::~AgentMonitorSelect() {
  // The reader is removed before the channel is cleared, because the removal goes through
  // channel_.
  if (channel_) channel_->removeReader(this);
  setChannel(nullptr);
}

bool AgentMonitorSelect::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  plat::String text = in.readString8();
  // Empty text means all monitors and is passed as null. The pointer belongs to the local string,
  // so the callback must copy what it wants to keep.
  desktop_->setMonitor(text.get() && *text.get() ? text.get() : nullptr);
  return true;
}

void AgentMonitorSelect::monitorsUpdated(const plat::MonitorList& list, const char* configured,
                                         const char* current) {
  // A failure while writing is logged and goes no further, so the caller does not learn that the
  // list was not sent.
  try {
    rdr::OutStream& os = ipc_->writeMsg("monitorsUpdated");
    // The count is one byte: records past 255 are left out rather than
    // sent behind a count that does not cover them.
    const size_t count = std::min<size_t>(list.size(), 255);
    os.writeU8(static_cast<uint8_t>(count));
    size_t written = 0;
    for (auto it = list.begin(); it != list.end() && written < count; ++it, ++written)
      writeMonitorInfo(os, *it);
    // An index of none arrives as null and is sent as an empty string, so both strings are present
    // in every message.
    os.writeString8(configured ? configured : "");
    os.writeString8(current ? current : "");
    ipc_->endMsg(true);
  } catch (plat::Exception& e) {
    vlog.info("%s", e.msg());
  }
}

}  // namespace svr
