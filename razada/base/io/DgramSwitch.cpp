#include "io/DgramSwitch.h"

namespace io {

PacketAcceptor::~PacketAcceptor() = default;

IpPacketAcceptor::~IpPacketAcceptor() = default;

DgramSwitch::~DgramSwitch() = default;

}  // namespace io
