#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "io/MsgIpc.h"
#include "score/StatusEvent.h"

namespace suiResolvers {

// Hands a web address to the system (os::openUrl unless a test records it).
using UrlOpener = std::function<bool(const char* url)>;
void setUrlOpener(UrlOpener opener);
// Opens the product's web page at the path.
void openProductPage(const char* path);

class PubkeyOnlineEventResolver : public score::StatusEventDb::Resolver {
 public:
  explicit PubkeyOnlineEventResolver(score::StatusEventDb* db);
  void resolve(const char* id) override;
};

class SsoOnlineEventResolver : public score::StatusEventDb::Resolver {
 public:
  explicit SsoOnlineEventResolver(score::StatusEventDb* db);
  void resolve(const char* id) override;
};

class PowerSettingsResolver : public score::StatusEventDb::Resolver {
 public:
  explicit PowerSettingsResolver(score::StatusEventDb* db);
  void resolve(const char* id) override;
};

class CloudJoinResolver : public score::StatusEventDb::Resolver {
 public:
  explicit CloudJoinResolver(score::StatusEventDb* db);
  void resolve(const char* id) override;
};

}  // namespace suiResolvers

namespace zitherSui {

// Carries out in this process the resolutions the server hands back
// ("resolveEvent"), with the resolvers it registers for as long as it lives.
class ZitherServerResolvers : public io::MsgIpc::Reader {
 public:
  ZitherServerResolvers(io::MsgIpc* channel, score::StatusEventDb* events);
  ~ZitherServerResolvers() override;
  ZitherServerResolvers(const ZitherServerResolvers&) = delete;
  ZitherServerResolvers& operator=(const ZitherServerResolvers&) = delete;

  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

 private:
  score::StatusEventDb* events_;
  // Made in order, destroyed in reverse.
  std::vector<std::unique_ptr<score::StatusEventDb::Resolver>> resolvers_;
};

}  // namespace zitherSui
