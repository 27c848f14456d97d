#include "zitherSui/ZitherServerConnectionInfo.h"

#include "io/MsgIpc.h"
#include "plat/Exception.h"
#include "qvauth/Permissions.h"
#include "score/ConnInfo.h"
#include "score/ShortString.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace zitherSui {

using V = ztw::DataTypesVariant;

const plat::String& shortStringArg(const V& value, const char* method) {
  if (value.kind() != V::kString) throw plat::Exception(1, "%s: a text was expected", method);
  const plat::String& text = value.getString();
  // Cutting it would name another viewer or answer another question.
  if (text.length() > 255) throw plat::Exception(1, "%s: a text longer than 255 bytes", method);
  return text;
}

ZitherServerConnectionInfo::ZitherServerConnectionInfo(io::MsgIpc* channel,
                                                       ztw::UiChannelHelper* channels)
    : channels_(channels) {
  setChannel(channel);
  channel->addReader("addRemConn", this);
}

ZitherServerConnectionInfo::~ZitherServerConnectionInfo() {
  if (channel_) channel_->removeReader(this);
}

bool ZitherServerConnectionInfo::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  score::ConnInfo info;
  info.read(in);
  const bool added = in.readU8() != 0;
  V::Map details;
  details[V("userType")] = V(score::getConnInfoLocUser(info).c_str());
  details[V("peerDisplayAddr")] = V(info.peerDisplayAddr.c_str());
  details[V("permissions")] = V(qvauth::permissionsDescription(info.permissions.c_str()));
  details[V("peerAddr")] = V(info.peerAddr.c_str());
  details[V("localAddr")] = V(info.localAddr.c_str());
  channels_->invoke("updateConnectionInfo", V(V::List{V(added), V(std::move(details))}));
  return true;
}

V ZitherServerConnectionInfo::disconnectClient(io::MsgIpc* channel, const V& args) {
  if (args.kind() != V::kList || args.getList().size() < 2)
    throw plat::Exception(1, "disconnect: a list of two texts was expected");
  const plat::String& peer = shortStringArg(args.getList()[0], "disconnect");
  const plat::String& local = shortStringArg(args.getList()[1], "disconnect");
  rdr::OutStream& out = channel->writeMsg("disconnClient");
  score::writeShortString(out, peer.c_str());
  score::writeShortString(out, local.c_str());
  channel->endMsg(true);
  return V();
}

}  // namespace zitherSui
