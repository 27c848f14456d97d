#include "svr/SServer.h"

namespace svr {

SServer::~SServer() = default;
SDesktop::~SDesktop() = default;

}  // namespace svr
