#include "SubWindows.h"

#include <gtk/gtk.h>

#include "ReadyPlugins.h"
#include "plat/LogSrc.h"
#include "ui/Guarded.h"

namespace host {

static plat::LogSrc vlog("SubWindows");

namespace {

// A window and the plug-ins of its engine, which go before the window.
class SubWindow : public EngineWindow {
 public:
  SubWindow(Owner& owner, int64_t id, ztw::Pair position, ztw::Pair size,
            const std::string& preferencesPath)
      : EngineWindow(owner, id, size.first, size.second) {
    gtk_window_move(GTK_WINDOW(widget()), position.first, position.second);
    plugins_ =
        std::make_unique<ReadyPlugins>(pluginRegistry(), GTK_WINDOW(widget()), preferencesPath);
  }
  ~SubWindow() override { plugins_.reset(); }

 private:
  std::unique_ptr<ReadyPlugins> plugins_;
};

}  // namespace

SubWindows::SubWindows(std::string preferencesPath)
    : preferencesPath_(std::move(preferencesPath)) {}

SubWindows::~SubWindows() = default;

std::unique_ptr<ztw::Engine> SubWindows::makeWindow(int64_t id, ztw::Pair position,
                                                    ztw::Pair size) {
  EngineWindow::Owner& owner = *this;
  return std::make_unique<SubWindow>(owner, id, position, size, preferencesPath_);
}

void SubWindows::closeRequested(EngineWindow& window) {
  // Not from inside the window's own signal: it is destroyed on the way.
  closing_.insert(window.id());
  if (!idle_.active()) idle_ = SourceId(g_idle_add(&SubWindows::onIdle, this));
}

int SubWindows::onIdle(void* self) {
  auto* s = static_cast<SubWindows*>(self);
  s->idle_.forget();
  std::set<int64_t> ids;
  ids.swap(s->closing_);
  ui::guarded(vlog, "Closing a window", [&ids] {
    if (!ztw::MultiWindowManager::hasInst()) return;
    for (int64_t id : ids) ztw::MultiWindowManager::inst().closeWindow(id);
  });
  return G_SOURCE_REMOVE;
}

}  // namespace host
