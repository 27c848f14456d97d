#pragma once

#include "io/MsgIpc.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ztw {
class UiChannelHelper;
}

namespace zitherSui {

// The viewers connected to the local server: each "addRemConn" becomes an
// "updateConnectionInfo" [came, details] for the interface, which keeps the
// list. Ending a viewer's connection ("disconnect") lives in
// disconnectClient, which the bridge calls with or without a server.
class ZitherServerConnectionInfo : public io::MsgIpc::Reader {
 public:
  ZitherServerConnectionInfo(io::MsgIpc* channel, ztw::UiChannelHelper* channels);
  ~ZitherServerConnectionInfo() override;
  ZitherServerConnectionInfo(const ZitherServerConnectionInfo&) = delete;
  ZitherServerConnectionInfo& operator=(const ZitherServerConnectionInfo&) = delete;

  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  // "disconnect": [viewer address, local address] becomes "disconnClient".
  // Any other shape, or a text the server's short strings cannot carry,
  // throws (the interface gets an error reply) and writes nothing.
  static ztw::DataTypesVariant disconnectClient(io::MsgIpc* channel,
                                                const ztw::DataTypesVariant& args);

 private:
  ztw::UiChannelHelper* channels_;
};

// An argument's text that fits a short string of the server; throws
// naming the method otherwise.
const plat::String& shortStringArg(const ztw::DataTypesVariant& value, const char* method);

}  // namespace zitherSui
