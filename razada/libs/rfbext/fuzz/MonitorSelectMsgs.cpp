// "MonitorSelect" messages from a server, one after another, as the viewer
// reads them: each is reported whole or refused with plat::Exception; a
// message cut short reports nothing and leaves the list as it was; a list
// reported is the one kept, and each of its monitors, written back in the
// message's form, reads again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfbext/CMonitorSelectExtension.h"

namespace {

using rfbext::MonitorRecord;

bool same(const MonitorRecord& a, const MonitorRecord& b) {
  return a.flag0 == b.flag0 && a.flag1 == b.flag1 && a.flag3 == b.flag3 && a.number == b.number &&
         a.rect.tl.x == b.rect.tl.x && a.rect.tl.y == b.rect.tl.y && a.rect.br.x == b.rect.br.x &&
         a.rect.br.y == b.rect.br.y && a.id == b.id && a.name == b.name;
}

void writeText8(rdr::OutStream& out, const std::string& text) {
  if (text.size() > 255) std::abort();
  out.writeU8(static_cast<uint8_t>(text.size()));
  if (!text.empty()) out.writeBytes(text.data(), static_cast<int32_t>(text.size()));
}

void checkRoundTrip(const MonitorRecord& m) {
  rdr::MemOutStream out;
  out.writeU8(m.flag0);
  out.writeU8(m.flag1);
  out.writeU8(0);
  out.writeU8(m.flag3);
  out.writeU32(m.number);
  out.writeS32(m.rect.tl.x);
  out.writeS32(m.rect.tl.y);
  out.writeS32(m.rect.br.x);
  out.writeS32(m.rect.br.y);
  writeText8(out, m.id);
  writeText8(out, m.name);
  writeText8(out, "");
  rdr::MemInStream in(out.data(), out.length());
  if (!same(rfbext::readMonitorRecord(in), m) || !in.atEnd()) std::abort();
}

struct Reports : rfbext::CMonitorSelectExtension::Callback {
  void monitorsUpdated(const std::vector<MonitorRecord>& monitors,
                       const std::optional<std::string>& currentId, bool) override {
    reported++;
    list = monitors;
    if (currentId && (currentId->empty() || currentId->size() > 255)) std::abort();
    for (const MonitorRecord& m : monitors) checkRoundTrip(m);
  }
  void currentMonitorChanged(const std::optional<std::string>& id) override {
    reported++;
    if (id && (id->empty() || id->size() > 255)) std::abort();
  }
  void flagChanged(bool) override { reported++; }
  void availabilityChanged(bool) override { reported++; }
  int reported = 0;
  std::vector<MonitorRecord> list;
};

bool sameList(const std::vector<MonitorRecord>& a, const std::vector<MonitorRecord>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (!same(a[i], b[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reports reports;
  rfbext::CMonitorSelectExtension ext(&reports);
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  while (!in.atEnd()) {
    const std::vector<MonitorRecord> before = ext.monitors();
    const int reported = reports.reported;
    try {
      ext.readServerMsg(in);
    } catch (const plat::Exception&) {
      if (reports.reported != reported || !sameList(ext.monitors(), before)) std::abort();
      return 0;
    }
    if (reports.reported != reported + 1 || !sameList(ext.monitors(), reports.list)) std::abort();
  }
  return 0;
}
