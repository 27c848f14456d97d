#pragma once

#include <cstdint>

#include "rfb/Extension.h"

namespace rdr {
class OutStream;
}

// The client ends of the elevation and reboot extensions. Every message
// starts with a u8 kind; kinds a side does not know are skipped with the
// rest of their frame. docs/protocol/elevate-reboot.md has the layouts.
namespace rfbext {

// "Elevate": the client asks for an administrator's rights for the
// session; the server answers with the result.
class CElevateExtension : public rfb::CExtension {
 public:
  static constexpr const char* kName = "Elevate";
  enum Kind : uint8_t { kRequest = 1, kResult = 2 };

  class Callback {
   public:
    virtual ~Callback();
    // reason: the server's text, empty on success.
    virtual void elevateResult(bool ok, const char* reason) = 0;
  };

  explicit CElevateExtension(Callback* callback) : callback_(callback) {}

  const char* name() const override { return kName; }
  bool processMsg(rdr::InStream& in, rfb::Connection& conn) override;

  // One request; a null user lets the server ask the user at its end for the
  // credentials (the password is then not sent either). False when the
  // connection has no writer now. The texts are not kept.
  static bool sendRequest(rfb::Connection& conn, const char* user, const char* password);

 private:
  Callback* callback_;
};

// "Elevated": the server tells whether the session now runs with elevated
// rights (after a request, or when the rights go).
class CElevatedExtension : public rfb::CExtension {
 public:
  static constexpr const char* kName = "Elevated";
  enum Kind : uint8_t { kState = 1 };

  class Callback {
   public:
    virtual ~Callback();
    virtual void elevatedChanged(bool elevated) = 0;
  };

  explicit CElevatedExtension(Callback* callback) : callback_(callback) {}

  const char* name() const override { return kName; }
  bool processMsg(rdr::InStream& in, rfb::Connection& conn) override;

 private:
  Callback* callback_;
};

// "Reboot": the client asks the server to restart its computer; the server
// says whether that needs elevation first, and why a reboot failed.
class CRebootExtension : public rfb::CExtension {
 public:
  static constexpr const char* kName = "Reboot";
  enum Kind : uint8_t { kReboot = 1, kNeedsElevation = 2, kFailed = 3 };

  class Callback {
   public:
    virtual ~Callback();
    virtual void rebootNeedsElevation(bool needs) = 0;
    virtual void rebootFailed(const char* reason) = 0;
    // The server started or stopped offering "Reboot".
    virtual void rebootOfferChanged() = 0;
  };

  explicit CRebootExtension(Callback* callback) : callback_(callback) {}

  const char* name() const override { return kName; }
  bool processMsg(rdr::InStream& in, rfb::Connection& conn) override;
  void peerEnabled(rfb::Connection& conn, const char* name, bool on) override;

  // False when the connection has no writer now.
  static bool sendReboot(rfb::Connection& conn);

 private:
  Callback* callback_;
};

}  // namespace rfbext
