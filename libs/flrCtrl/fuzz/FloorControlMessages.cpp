// Floor-control messages as a server may send them, one after another: the
// extension takes two bytes from each and every input ends in messages read
// or the stream's end, with the flags the last whole message gave.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "flrCtrl/FloorControl.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rfb/CConnection.h"
#include "rfb/ConnCallback.h"

namespace {

struct Flags : flrCtrl::CFloorControlExtension::Callback {
  void setState(bool mayTake, bool has) override {
    mayTakeControl = mayTake;
    hasControl = has;
    messages++;
  }
  void registerFloorControlledServer(bool) override {}
  bool mayTakeControl = false;
  bool hasControl = false;
  size_t messages = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rfb::CConnCallback cb;
  rfb::CConnection conn(&cb);
  Flags flags;
  flrCtrl::CFloorControlExtension extension(&flags);
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    while (!in.atEnd()) extension.processMsg(in, conn);
  } catch (const plat::Exception&) {
  }
  if (flags.messages != size / 2) std::abort();
  if (flags.messages > 0 && (flags.mayTakeControl != (data[2 * flags.messages - 2] != 0) ||
                             flags.hasControl != (data[2 * flags.messages - 1] != 0)))
    std::abort();
  return 0;
}
