#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/DgramSwitch.h"
#include "io/Io.h"
#include "rdr/MemIoStream.h"

namespace rfbtest {

// A connection whose two directions are in-memory pipes: the test plays the
// server by writing into toClient and reading what the client wrote from
// toServer. Reads that find nothing would block, as on a real socket.
class MemIo : public io::Io {
 public:
  MemIo();
  ~MemIo() override;

  void setHandler(io::IoHandler*, bool) override {}
  void shutdown(bool, bool) override {}
  void markReadable() override { readableMarks++; }
  const char* displayName() override { return "memory"; }
  const char* peerEndpoint() override { return "memory-peer"; }
  const char* peerAddress() override { return "memory-peer"; }
  const char* myEndpoint() override { return "memory"; }
  void setTimeout(int32_t ms) override { timeoutMs = ms; }
  plat::SharedPtr<io::DgramSwitch> dgramSwitch() override { return sharedSocket; }

  void feed(const std::vector<uint8_t>& bytes);
  void feed(const std::string& bytes);
  // Everything the client wrote since the last call.
  std::vector<uint8_t> takeOutput();

  rdr::MemIoStream toClient;
  rdr::MemIoStream toServer;
  int32_t timeoutMs = -1;
  int32_t readableMarks = 0;
  // The shared datagram socket to offer, none by default.
  plat::SharedPtr<io::DgramSwitch> sharedSocket;
};

// Big-endian byte sequences for server scripts.
class Bytes {
 public:
  Bytes& u8(uint32_t v);
  Bytes& u16(uint32_t v);
  Bytes& u32(uint32_t v);
  Bytes& s32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Bytes& raw(const std::string& s);
  Bytes& raw(const std::vector<uint8_t>& v);
  Bytes& str8(const std::string& s) { return u8(static_cast<uint32_t>(s.size())).raw(s); }
  Bytes& str32(const std::string& s) { return u32(static_cast<uint32_t>(s.size())).raw(s); }
  // The standard 32-bit true-colour pixel format's 16 bytes.
  Bytes& pixelFormat32();
  // Wraps everything so far as one frame-format-4 message.
  Bytes framed() const;

  const std::vector<uint8_t>& data() const { return data_; }
  operator const std::vector<uint8_t>&() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

}  // namespace rfbtest
