/*
 * Registers a browser with its view on construction and unregisters it on destruction, so a
 * non-null view must outlive the browser.
 */
#include "ab/ServerRecBrowser.h"

#include <cstring>

#include "ab/ServerRecView.h"
#include "crypto/Sha.h"

namespace ab {

// The derived class is not built yet, so addRemBrowser must not call the browser's pure virtual
// methods.
ServerRecBrowser::ServerRecBrowser(ServerRecView* view) : view_(view) {
  if (view_) view_->addRemBrowser(this, true);
}

ServerRecBrowser::~ServerRecBrowser() {
  if (view_) view_->addRemBrowser(this, false);
}

int32_t teamRoleRank(const std::set<std::string>& roles) {
  if (roles.count("ADMIN")) return 2;
  if (roles.count("MANAGER")) return 1;
  return 0;
}

plat::Uuid textUuid(const char* text) {
  plat::MBuf digest;
  crypto::shaDigest(160, std::strlen(text), text, digest, true);
  plat::Uuid id;
  plat::Uuid::fromBytes(id, digest);
  return id;
}

}  // namespace ab
