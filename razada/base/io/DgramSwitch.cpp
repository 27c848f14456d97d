#include "io/DgramSwitch.h"

namespace io {

PacketAcceptor::~PacketAcceptor() = default;

DgramSwitch::~DgramSwitch() = default;

}  // namespace io
