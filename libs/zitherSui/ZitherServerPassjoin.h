#pragma once

#include "io/MsgIpc.h"
#include "zitherSui/ZitherServerFeatures.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ztw {
class UiChannelHelper;
}

namespace zitherSui {

// Passjoin between the server and the interface's Passjoin page: the code
// the server generates, its question when a viewer presents the code and
// whether the server offers Passjoin at all. Neither a code nor a viewer's
// details are logged. An answer goes to the server only while its question
// is open; a cancelled question or a new server leaves nothing to answer.
class ZitherServerPassjoin : public io::MsgIpc::Reader, public ServerFeaturesListener {
 public:
  ZitherServerPassjoin(io::MsgIpc* channel, ztw::UiChannelHelper* channels,
                       ZitherServerFeatures* features);
  // Tells the interface "turnPassjoinOff": no code stays shown for a server
  // that can no longer be reached.
  ~ZitherServerPassjoin() override;
  ZitherServerPassjoin(const ZitherServerPassjoin&) = delete;
  ZitherServerPassjoin& operator=(const ZitherServerPassjoin&) = delete;

  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void featuresUpdated(ZitherServerFeatures* features) override;

  // "passjoinQueryResponse": "d" lets the viewer in, "" refuses. A text
  // of another kind or over 255 bytes throws; nothing is written then.
  void respond(const ztw::DataTypesVariant& answer);
  bool queryOpen() const { return queryOpen_; }

 private:
  ztw::UiChannelHelper* channels_;
  ZitherServerFeatures* features_;
  bool queryOpen_ = false;
};

}  // namespace zitherSui
