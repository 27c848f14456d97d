#pragma once

#include <cstdint>
#include <string>

#include "score/StatusDb.h"

namespace ztw {
class UiChannelHelper;
}

namespace score {
class StatusEventDb;
}

namespace zitherSui {

// Watches the server's "Info" and "Event" databases: on every change the
// device pages get the server's details, signature, catchphrase, other ways
// to connect and diagnostics, and the severity callback the worst event.
class ZitherServerStatusObserver : public score::StatusDb::Observer {
 public:
  class SeverityCb {
   public:
    virtual ~SeverityCb();
    virtual void severityChanged(uint32_t severity) = 0;
  };

  ZitherServerStatusObserver(ztw::UiChannelHelper* channels, score::StatusDb* info,
                             score::StatusEventDb* events, SeverityCb* severity);
  ~ZitherServerStatusObserver() override;
  ZitherServerStatusObserver(const ZitherServerStatusObserver&) = delete;
  ZitherServerStatusObserver& operator=(const ZitherServerStatusObserver&) = delete;

  void statusDbChanged(score::StatusDb* db) override;

  // The diagnostics text: the "Dgn" sections with their lines, then the events.
  std::string buildDiagnostics(const score::StatusDb::Entry& dgn);

 private:
  ztw::UiChannelHelper* channels_;
  score::StatusDb* info_;
  score::StatusEventDb* events_;
  SeverityCb* severity_;
};

}  // namespace zitherSui
