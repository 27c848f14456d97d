#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtp/SdpMedia.h"

namespace plat {
class BoolParameter;
class LogSrc;
}  // namespace plat

namespace rtp {

struct SdpGroup {
  std::string semantics;
  std::vector<std::string> ids;

  bool contains(std::string_view id) const;
  void remove(std::string_view id);
  bool equals(const SdpGroup& other) const;

  bool operator==(const SdpGroup&) const = default;
};

// One SDP session description of the small profile a version-6 server
// speaks: fixed line order, CRLF only, and what is not interpreted kept
// verbatim and written back.
class SdpSession {
 public:
  // Limits of a received description; see docs/protocol/media.md.
  static constexpr size_t kMaxText = 10240;
  static constexpr size_t kMaxMedia = 32;

  // A fresh description: origin "-" at "IN IP4 0.0.0.0", "c=" and "t=" lines
  // and an empty BUNDLE group.
  SdpSession(std::string sessionName, uint64_t sessionId, uint64_t sessionVersion);

  static SdpSession parse(std::string_view text);

  int32_t version = 0;
  std::string originUser;
  std::string originAddress;
  std::string sessionName;
  uint64_t sessionId = 0;
  uint64_t sessionVersion = 0;
  std::vector<std::string> otherLines;
  std::vector<std::string> attributes;
  std::vector<SdpGroup> groups;
  std::vector<SdpMedia> media;

  const SdpGroup& bundleGroup() const;
  SdpGroup& bundleGroup();
  const SdpMedia* findMediaByMid(std::string_view mid, bool required) const;
  void checkBundle() const;
  void checkOfferPorts() const;
  // Called on an answer with the offer it answers.
  void checkAnswer(const SdpSession& offer) const;
  bool hasSsrc(uint32_t ssrc) const;
  std::vector<uint32_t> allSsrcs() const;

  void write(std::string& out) const;
  std::string toString() const;
  // Summaries of the sections, or with _SdpRawLog each line of the text.
  void log(plat::LogSrc& log) const;
  static plat::BoolParameter& rawLogParam();

  bool operator==(const SdpSession&) const = default;

 private:
  SdpSession() = default;
};

}  // namespace rtp
