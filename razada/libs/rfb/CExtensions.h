#pragma once

#include "rfb/Extension.h"

namespace plat {
class LogSrc;
}

namespace rfb {

// The extensions every client connection registers. They keep no state of
// their own: what they receive is stored in the connection.

class CDesktopNameExt : public CExtension {
 public:
  const char* name() const override { return "DesktopName"; }
  bool processMsg(rdr::InStream& in, Connection& conn) override;
};

class CEncodingListExt : public CExtension {
 public:
  const char* name() const override { return "EncodingList"; }
  bool processMsg(rdr::InStream& in, Connection& conn) override;
};

// Serves both sides: sends the local user agent and logs the peer's.
class UserAgentExt : public Extension {
 public:
  explicit UserAgentExt(plat::LogSrc* log) : log_(log) {}
  const char* name() const override { return "UserAgent"; }
  bool processMsg(rdr::InStream& in, Connection& conn) override;
  void start(Connection& conn, bool on) override;

 private:
  plat::LogSrc* log_;
};

class CLogonDesktopExt : public CExtension {
 public:
  const char* name() const override { return "LogonDesktop"; }
  bool processMsg(rdr::InStream& in, Connection& conn) override;
};

// The local user agent text; the program may replace the default.
const char* userAgent();
void setUserAgent(const char* text);

}  // namespace rfb
