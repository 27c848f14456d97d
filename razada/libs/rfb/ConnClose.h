#pragma once

#include <cstdint>

#include "plat/Exception.h"
#include "plat/String.h"

namespace rfb {

// Why a connection ended: a message, a type name, a reason code and a detail
// text for the user. Reason codes: 1 the client's own configuration or
// policy, 3 an error, 13 an authentication failure, 16 plus two bits a reason
// that the peer reported. Bit 2 asks the closing side to tell the peer.
class ConnClose : public plat::Exception {
 public:
  static constexpr uint32_t kConfig = 1;
  static constexpr uint32_t kError = 3;
  static constexpr uint32_t kTellPeer = 4;
  // The message itself may go to the peer.
  static constexpr uint32_t kReasonToPeer = 8;
  // A security-phase failure of versions 3 and 4 goes out only when clear.
  static constexpr uint32_t kOnlyWhenClear = 2;
  static constexpr uint32_t kAuth = 13;
  static constexpr uint32_t kPeer = 16;

  ConnClose();
  // The detail is a copy of the message.
  ConnClose(const char* message, const char* type, uint32_t reason);
  ConnClose(const char* message, const char* type, uint32_t reason, const char* detail);
  ConnClose(const ConnClose&) = default;
  ConnClose& operator=(const ConnClose&) = default;
  ~ConnClose() override;

  uint32_t reason() const { return reason_; }
  // May be null.
  const char* detail() const { return detail_.get(); }
  void setDetail(const char* detail) { detail_ = plat::String(detail); }
  void setMessage(const char* message);

 private:
  uint32_t reason_ = 0;
  plat::String detail_;
};

}  // namespace rfb
