#include "zitherSui/ZitherServerResolvers.h"

#include <cstring>

#include "http/UserAgent.h"
#include "os/Url.h"
#include "plat/LogSrc.h"
#include "score/ShortString.h"

namespace suiResolvers {

namespace {

plat::LogSrc vlog("ZitherServerResolvers");

UrlOpener& opener() {
  static UrlOpener o;
  return o;
}

}  // namespace

void setUrlOpener(UrlOpener o) { opener() = std::move(o); }

void openProductPage(const char* path) {
  const plat::String url = http::productUri(path);
  const bool opened = opener() ? opener()(url.c_str()) : os::openUrl(url.c_str());
  if (!opened) vlog.error("Could not open %s", url.c_str());
}

PubkeyOnlineEventResolver::PubkeyOnlineEventResolver(score::StatusEventDb* db)
    : Resolver(db, "PubkeyOnlineEventId") {}

void PubkeyOnlineEventResolver::resolve(const char* id) {
  if (!std::strcmp(id, "LdapErr")) openProductPage("/docs/certificate-auth.html");
}

SsoOnlineEventResolver::SsoOnlineEventResolver(score::StatusEventDb* db)
    : Resolver(db, "SsoOnlineEventId") {}

void SsoOnlineEventResolver::resolve(const char* id) {
  if (!std::strcmp(id, "SsoErr")) openProductPage("/docs/sso.html");
}

PowerSettingsResolver::PowerSettingsResolver(score::StatusEventDb* db)
    : Resolver(db, "PowerSettings") {}

void PowerSettingsResolver::resolve(const char*) { openProductPage("/doclink/kb-542"); }

CloudJoinResolver::CloudJoinResolver(score::StatusEventDb* db)
    : Resolver(db, "CloudJoinOnlineEvent") {}

void CloudJoinResolver::resolve(const char*) { openProductPage("/download/"); }

}  // namespace suiResolvers

namespace zitherSui {

ZitherServerResolvers::ZitherServerResolvers(io::MsgIpc* channel, score::StatusEventDb* events)
    : events_(events) {
  resolvers_.push_back(std::make_unique<suiResolvers::PubkeyOnlineEventResolver>(events));
  resolvers_.push_back(std::make_unique<suiResolvers::SsoOnlineEventResolver>(events));
  resolvers_.push_back(std::make_unique<suiResolvers::PowerSettingsResolver>(events));
  resolvers_.push_back(std::make_unique<suiResolvers::CloudJoinResolver>(events));
  setChannel(channel);
  channel->addReader("resolveEvent", this);
}

ZitherServerResolvers::~ZitherServerResolvers() {
  if (channel_) channel_->removeReader(this);
  while (!resolvers_.empty()) resolvers_.pop_back();
}

bool ZitherServerResolvers::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  const std::string id = score::readShortString(in);
  if (const std::optional<score::StatusEvent> ev = events_->getEvent(id.c_str()))
    events_->resolve(*ev);
  return true;
}

}  // namespace zitherSui
