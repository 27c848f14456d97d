#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entVwr/MonitorThumbnailsZither.h"
#include "rfbext/CMonitorSelectExtension.h"
#include "vwr/CModule.h"
#include "zitherWrapper/ListenerList.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace entVwr {

// The monitor choice of the session windows: the server's monitor list and
// availability go to every window, the user's choice goes to the session's
// desktop surfaces and to the server. The windows keep the chosen monitor
// themselves; a window that announces itself is told the last one.
class CModuleZitherMonitorSelect : public vwr::CModule,
                                   private rfbext::CMonitorSelectExtension::Callback {
 public:
  static constexpr const char* kSelectChannel = "com.tessaly.viewer/monitorSelectCh";
  static constexpr const char* kActionsChannel = "com.tessaly.viewer/monitorSelectZitherActions";

  explicit CModuleZitherMonitorSelect(vwr::CSession* session);
  ~CModuleZitherMonitorSelect() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;

  const MonitorThumbnailsZither& thumbnails() const { return thumbnails_; }
  bool selectAvailable() const { return selectAvailable_; }
  int32_t monitorCount() const { return monitorCount_; }

 private:
  void monitorsUpdated(const std::vector<rfbext::MonitorRecord>& monitors,
                       const std::optional<std::string>& currentId, bool available) override;
  void availabilityChanged(bool available) override;
  void currentMonitorChanged(const std::optional<std::string>& id) override;
  void flagChanged(bool) override {}

  int indexOf(const std::optional<std::string>& id) const;
  void selectMonitor(const ztw::DataTypesVariant& args);
  void announce();

  rfbext::CMonitorSelectExtension extension_;
  rfbext::MultiSurfaceExtension multiSurfaceExtension_;
  MonitorThumbnailsZither thumbnails_;
  std::unique_ptr<ztw::MultiWindowCallableChannel> selectCh_;
  std::unique_ptr<ztw::MultiWindowCallbackChannel> actionsCh_;
  bool selectAvailable_ = false;
  int32_t monitorCount_ = 0;
  int32_t selection_ = -1;
  bool multiView_ = false;
  ztw::Subscription windowCreated_;
};

}  // namespace entVwr
