#include "ab/ServerRecBrowser.h"

#include "ab/ServerRecView.h"

namespace ab {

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

}  // namespace ab
