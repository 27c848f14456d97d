#include "entVwr/CModuleZitherMonitorSelect.h"

#include <algorithm>

#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/ZitherWrapper.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace entVwr {

using V = ztw::DataTypesVariant;

CModuleZitherMonitorSelect::CModuleZitherMonitorSelect(vwr::CSession* session)
    : CModule(session), extension_(this), thumbnails_(session) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  selectCh_ = wrapper.makeMultiWindowCallableChannel(plat::String(kSelectChannel));
  actionsCh_ = wrapper.makeMultiWindowCallbackChannel(plat::String(kActionsChannel));
  actionsCh_->addHandler("selectMonitor", [this](const V& args) {
    selectMonitor(args);
    return V();
  });
  windowCreated_ =
      ztw::MultiWindowManager::inst().addWindowCreatedListener([this](int64_t) { announce(); });
}

CModuleZitherMonitorSelect::~CModuleZitherMonitorSelect() {
  windowCreated_.cancel();
  actionsCh_.reset();
  selectCh_.reset();
}

void CModuleZitherMonitorSelect::connectionChanged(vwr::CConn* conn, bool up) {
  if (!conn) return;
  extension_.registerOn(*conn, up);
  if (session_->desktop().supportsMultiSurface()) conn->enableExtension(&multiSurfaceExtension_, up);
}

int CModuleZitherMonitorSelect::indexOf(const std::optional<std::string>& id) const {
  if (!id || id->empty()) return -1;
  const std::vector<vwr::Monitor>& monitors = session_->monitors();
  for (size_t i = 0; i < monitors.size(); i++)
    if (monitors[i].id == *id) return int(i);
  return -1;
}

void CModuleZitherMonitorSelect::monitorsUpdated(
    const std::vector<rfbext::MonitorRecord>& monitors,
    const std::optional<std::string>& currentId, bool available) {
  // The server's origin may lie inside the layout: the session's monitors
  // start at (0, 0), the top-left of their union.
  bool any = false;
  int32_t left = 0, top = 0;
  for (const rfbext::MonitorRecord& m : monitors) {
    if (m.rect.br.x <= m.rect.tl.x || m.rect.br.y <= m.rect.tl.y) continue;
    left = any ? std::min(left, m.rect.tl.x) : m.rect.tl.x;
    top = any ? std::min(top, m.rect.tl.y) : m.rect.tl.y;
    any = true;
  }
  std::vector<vwr::Monitor> list;
  list.reserve(monitors.size());
  for (const rfbext::MonitorRecord& m : monitors) {
    rfb::Rect r(m.rect.tl.x - left, m.rect.tl.y - top, m.rect.br.x - left, m.rect.br.y - top);
    list.push_back({r, m.id});
  }
  session_->setMonitors(list);
  session_->setCurrentMonitor(indexOf(currentId));
  selectAvailable_ = available;
  selectCh_->invoke("setEnabled", V(available));
  if (available) {
    monitorCount_ = int32_t(list.size());
    selectCh_->invoke("setNumberOfMonitors", V(monitorCount_));
  }
}

void CModuleZitherMonitorSelect::availabilityChanged(bool available) {
  selectAvailable_ = available;
  selectCh_->invoke("setEnabled", V(available));
}

void CModuleZitherMonitorSelect::currentMonitorChanged(const std::optional<std::string>& id) {
  // The interface keeps its own choice.
  session_->setCurrentMonitor(indexOf(id));
}

void CModuleZitherMonitorSelect::selectMonitor(const V& args) {
  const V::List& list = args.getList();
  if (list.size() < 2) throw ztw::BadArgument("Expected 2 values, got %zu", list.size());
  selection_ = list[0].getInt32();
  multiView_ = list[1].getBool();
  const int index = selection_;
  vwr::CDesktop& desktop = session_->desktop();
  if (multiView_) {
    desktop.showMonitorInOwnWindow(index);
    // Each monitor's window shows its part of the whole desktop.
    if (session_->currentMonitor() != -1) extension_.select(std::nullopt);
    return;
  }
  desktop.showSingleMonitor(index);
  const std::vector<vwr::Monitor>& monitors = session_->monitors();
  if (index >= 0 && size_t(index) < monitors.size())
    extension_.select(monitors[size_t(index)].id);
  else
    extension_.select(std::nullopt);
}

void CModuleZitherMonitorSelect::announce() {
  selectCh_->invoke("setEnabled", V(selectAvailable_));
  selectCh_->invoke("setNumberOfMonitors", V(monitorCount_));
  selectCh_->invoke("setCurrentSelection", V(V::List{V(selection_), V(multiView_)}));
}

}  // namespace entVwr
