#include "svr/SServer.h"

namespace svr {

SServer::~SServer() = default;
SDisplay::~SDisplay() = default;

}  // namespace svr
