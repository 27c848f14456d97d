#include "zitherSui/ZitherServerEvents.h"

#include "io/MsgIpc.h"
#include "score/ShortString.h"
#include "score/StatusEvent.h"
#include "zitherSui/ZitherServerConnectionInfo.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace zitherSui {

namespace {

using V = ztw::DataTypesVariant;

V text(const std::optional<std::string>& s) { return V(s ? s->c_str() : ""); }

}  // namespace

ZitherServerEvents::ZitherServerEvents(io::MsgIpc*, score::StatusEventDb* events,
                                       ztw::UiChannelHelper* channels)
    : events_(events), channels_(channels) {
  events_->addRemObserver(this, true);
}

ZitherServerEvents::~ZitherServerEvents() { events_->addRemObserver(this, false); }

void ZitherServerEvents::statusDbChanged(score::StatusDb*) { sendEvents(); }

void ZitherServerEvents::sendEvents() {
  V::Map all;
  for (const score::StatusEvent& ev : events_->getEvents()) {
    uint32_t recovery = ev.recovery;
    // A resolver the user would be offered must exist in this process.
    if ((recovery == score::StatusEvent::kResolverAsk ||
         recovery == score::StatusEvent::kCheckUpdates) &&
        !events_->hasResolver(ev.resolver ? ev.resolver->c_str() : ""))
      recovery = score::StatusEvent::kNoRecovery;
    V::Map m;
    m[V("id")] = V(ev.id.c_str());
    m[V("title")] = text(ev.title);
    m[V("desc")] = text(ev.description);
    m[V("solution")] = text(ev.solution);
    m[V("severity")] = V(static_cast<int32_t>(ev.severity));
    m[V("recovery")] = V(static_cast<int32_t>(recovery));
    all[V(ev.id.c_str())] = V(std::move(m));
  }
  channels_->invoke("updateEvents", V(std::move(all)));
}

V ZitherServerEvents::resolveEvent(io::MsgIpc* channel, const V& id) {
  const plat::String& text = shortStringArg(id, "resolveEvent");
  rdr::OutStream& out = channel->writeMsg("resolveEvent");
  score::writeShortString(out, std::string(text.c_str(), text.length()));
  channel->endMsg(true);
  return V();
}

}  // namespace zitherSui
