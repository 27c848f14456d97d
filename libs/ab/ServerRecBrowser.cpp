#include "ab/ServerRecBrowser.h"

#include "ab/ServerRecView.h"

namespace ab {

ServerRecBrowser::ServerRecBrowser(ServerRecView* view) : view_(view) {
  if (view_) view_->addRemBrowser(this, true);
}

ServerRecBrowser::~ServerRecBrowser() {
  if (view_) view_->addRemBrowser(this, false);
}

}  // namespace ab
