// One "ScreenRecord" message as the server sends it: read whole, or cut
// short with an exception, never read past its end.
#include <cstddef>
#include <cstdint>

#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rfb/CConnection.h"
#include "screenrecorder/ScreenRecorderExtension.h"

namespace {

struct Counter : screenrecorder::CScreenRecorderExtension::Callback {
  void permChange() override { n++; }
  void queryResult(bool active) override { n += active ? 2 : 3; }
  void remoteStop() override { n += 4; }
  int n = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rfb::CConnection conn(nullptr);
  Counter counter;
  screenrecorder::CScreenRecorderExtension ext(&counter);
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    ext.processMsg(in, conn);
  } catch (const plat::Exception&) {
  }
  (void)(ext.isAllowed() || ext.canQuery());
  return 0;
}
