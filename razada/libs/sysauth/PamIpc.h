#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "io/MsgIpc.h"
#include "rdr/MemOutStream.h"
#include "sysauth/HeldReplies.h"
#include "sysauth/PamConversation.h"
#include "sysauth/UserPasswdCheck.h"

namespace plat {
class Exception;
}
namespace rdr {
class FramedOutStream;
class InStream;
class OutStream;
}  // namespace rdr

namespace sysauth {

// Reply codes of "UpcPam" and "UacPam".
enum PamReply : uint8_t {
  kReplyAuthenticated = 0,
  kReplyRefused = 1,
  kReplyNotAvailable = 2,
  kReplyConnClose = 3,
  kReplyOtherError = 4,
};

// A check run by the process at the other end of `channel`; blocks until
// the reply (request name + "Result") has been read.
class UpcIpc : public UserPasswdCheck, public io::MsgIpc::Reader {
 public:
  UpcIpc(io::MsgIpc& channel, const char* requestName);
  ~UpcIpc() override;
  bool check(std::string& user, const char* password) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

 protected:
  virtual void writeRequestExtra(rdr::OutStream& out) {}

 private:
  io::MsgIpc& channel_;
  std::string requestName_;
  std::string replyName_;
  uint32_t result_ = 1;
  uint32_t closeCode_ = 0;
  std::string errorText_, errorType_, returnedUser_;
};

class UpcPamIpc : public UpcIpc {
 public:
  explicit UpcPamIpc(io::MsgIpc& channel) : UpcIpc(channel, "UpcPam") {}
  std::string appName = "qtmserver";
  bool accountCheck = true;

 protected:
  void writeRequestExtra(rdr::OutStream& out) override;
};

class UacPamIpc : public UpcIpc {
 public:
  explicit UacPamIpc(io::MsgIpc& channel) : UpcIpc(channel, "UacPam") {}
  std::string appName = "qtmserver";

 protected:
  void writeRequestExtra(rdr::OutStream& out) override;
};

// Serves one request name on a channel with a check and answers
// request name + "Result".
class BaseCoprocessUpc : public io::MsgIpc::Reader {
 public:
  BaseCoprocessUpc(io::MsgIpc& channel, const char* requestName, UserPasswdCheck& check);
  ~BaseCoprocessUpc() override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

 protected:
  virtual void readRequestExtra(rdr::InStream& in) {}
  virtual void afterCheck(bool authenticated, const std::string& user) {}

 private:
  // Starts the reply with its code.
  rdr::OutStream& reply(uint8_t code);
  // The error's reply code and fields.
  void replyError(const plat::Exception& e);

  std::string replyName_;
  UserPasswdCheck& check_;
  rdr::MemOutStream body_;
  HeldReplies replies_;
};

// Texts made while serving a request follow the sender's language: its
// locale list (at most 8 entries) becomes the Locale parameter.
void followSenderLocale(const char* locale);

// Writes the system-log line of a checked attempt (the co-process's own).
using AuthEventLogger = std::function<void(bool authenticated, const std::string& user)>;

}  // namespace sysauth
