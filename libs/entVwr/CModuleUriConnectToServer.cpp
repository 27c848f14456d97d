#include "entVwr/CModuleUriConnectToServer.h"

#include <utility>

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace entVwr {

namespace {
plat::LogSrc vlog("CModuleUriConnectToServer");
}

CModuleUriConnectToServer::CModuleUriConnectToServer(plat::SharedPtr<vwr::ServerRec> link)
    : link_(std::move(link)) {}

CModuleUriConnectToServer::~CModuleUriConnectToServer() = default;

Handover CModuleUriConnectToServer::handOver(const char* path, int32_t timeoutMs) {
  const plat::String shown = vwr::maskedAddress(link_->host());
  try {
    handOverSignInAndConnect(path, link_->host(), timeoutMs);
  } catch (const TooLongForPipe&) {
    return Handover::kTooLong;
  } catch (const plat::Exception& e) {
    vlog.debug("No address book took %s: %s", shown.c_str(), e.msg());
    return Handover::kNone;
  }
  if (!link_->fields().empty())
    vlog.info("The link's settings for %s stay behind: the address book connects to the server",
              shown.c_str());
  return Handover::kSignInAndConnect;
}

}  // namespace entVwr
