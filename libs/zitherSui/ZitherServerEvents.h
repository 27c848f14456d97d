#pragma once

#include "score/StatusDb.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace io {
class MsgIpc;
}
namespace score {
class StatusEventDb;
}
namespace ztw {
class UiChannelHelper;
}

namespace zitherSui {

// The server's events for the interface ("updateEvents", on every change
// of the "Event" database) and the user's request to resolve one
// ("resolveEvent", which the bridge hands to resolveEvent with or without a
// server).
class ZitherServerEvents : public score::StatusDb::Observer {
 public:
  ZitherServerEvents(io::MsgIpc* channel, score::StatusEventDb* events,
                     ztw::UiChannelHelper* channels);
  ~ZitherServerEvents() override;
  ZitherServerEvents(const ZitherServerEvents&) = delete;
  ZitherServerEvents& operator=(const ZitherServerEvents&) = delete;

  void statusDbChanged(score::StatusDb* db) override;
  void sendEvents();

  // The id goes to the server as "resolveEvent". A text of another kind or
  // over 255 bytes throws; nothing is written then.
  static ztw::DataTypesVariant resolveEvent(io::MsgIpc* channel, const ztw::DataTypesVariant& id);

 private:
  score::StatusEventDb* events_;
  ztw::UiChannelHelper* channels_;
};

}  // namespace zitherSui
