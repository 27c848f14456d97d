#include "zitherSui/ZitherServerPassjoin.h"

#include <cstring>

#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "score/ShortString.h"
#include "zitherSui/ZitherServerConnectionInfo.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace zitherSui {

namespace {

plat::LogSrc vlog("ZitherServerPassjoin");

using V = ztw::DataTypesVariant;

}  // namespace

ZitherServerPassjoin::ZitherServerPassjoin(io::MsgIpc* channel, ztw::UiChannelHelper* channels,
                                           ZitherServerFeatures* features)
    : channels_(channels), features_(features) {
  features_->addRemListener(this, true);
  setChannel(channel);
  for (const char* name : {"passjoinGenerateResult", "passjoinQuery", "passjoinQueryCancel",
                           "passjoinInboundEnableChanged"})
    channel->addReader(name, this);
}

ZitherServerPassjoin::~ZitherServerPassjoin() {
  channels_->invoke("turnPassjoinOff", V());
  features_->addRemListener(this, false);
  if (channel_) channel_->removeReader(this);
}

bool ZitherServerPassjoin::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  if (!std::strcmp(name, "passjoinGenerateResult")) {
    const std::string result = score::readShortString(in);
    channels_->invoke("passjoinGenerated", V(plat::String(result.data(), int(result.size()))));
  } else if (!std::strcmp(name, "passjoinQuery")) {
    const std::string first = score::readShortString(in);
    const std::string second = score::readShortString(in);
    queryOpen_ = true;
    vlog.debug("A viewer presented the Passjoin code");
    channels_->invoke("passjoinQuery",
                      V(V::List{V(plat::String(first.data(), int(first.size()))),
                                V(plat::String(second.data(), int(second.size())))}));
  } else if (!std::strcmp(name, "passjoinQueryCancel")) {
    queryOpen_ = false;
    channels_->invoke("passjoinQueryCancel", V());
  } else {
    const bool enabled = in.readU8() != 0;
    const bool second = in.readU8() != 0;
    channels_->invoke("passjoinInboundEnableChanged", V(V::List{V(enabled), V(second)}));
  }
  return true;
}

void ZitherServerPassjoin::featuresUpdated(ZitherServerFeatures* features) {
  channels_->invoke("passjoinFeatureEnabled", V(features->hasFeature("Passjoin")));
}

void ZitherServerPassjoin::respond(const V& answer) {
  const plat::String& text = shortStringArg(answer, "passjoinQueryResponse");
  // The question this answers is gone (cancelled, answered, or asked by
  // an earlier server): the answer must not let in whoever asks next.
  if (!queryOpen_ || !channel_ || !channel_->isConnected()) {
    vlog.debug("A Passjoin answer without an open question was dropped");
    return;
  }
  queryOpen_ = false;
  rdr::OutStream& out = channel_->writeMsg("passjoinQueryResult");
  score::writeShortString(out, std::string(text.c_str(), text.length()));
  out.writeU8(0);
  channel_->endMsg(true);
}

}  // namespace zitherSui
