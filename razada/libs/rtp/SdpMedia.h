#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {
class LogSrc;
}

namespace rtp {

class SdpLines;

using OptString = std::optional<std::string>;

// One payload format of a media section.
struct SdpFormat {
  int32_t payloadType = 0;
  int32_t clockRate = 0;     // 0 until an rtpmap gives it
  OptString encodingName;    // from the rtpmap
  OptString encodingParams;  // the channel count for audio
  OptString fmtp;            // the "a=fmtp:" text after the payload type

  // The fmtp text as ordered name/value pairs; a later name replaces an earlier one.
  std::vector<std::pair<std::string, std::string>> fmtpParams() const;
  OptString fmtpParam(std::string_view name) const;

  bool operator==(const SdpFormat&) const = default;
};

// One "a=rtcp-fb:" attribute; payload type -1 stands for "*".
struct SdpRtcpFb {
  int32_t payloadType = -1;
  OptString type;
  OptString parameter;
  OptString rest;

  // Whether a covers b; unless exact, an a of "*" covers every payload type.
  static bool matches(const SdpRtcpFb& a, const SdpRtcpFb& b, bool exact);
  // The entries of l2 that l1 covers, then those of l1 that l2 covers, each once.
  static std::vector<SdpRtcpFb> intersect(const std::vector<SdpRtcpFb>& l1,
                                          const std::vector<SdpRtcpFb>& l2);

  bool operator==(const SdpRtcpFb&) const = default;
};

struct SdpSsrc {
  uint32_t ssrc = 0;
  OptString cname;                 // required in text
  std::vector<std::string> other;  // the other "a=ssrc:" attributes, after the SSRC

  bool operator==(const SdpSsrc&) const = default;
};

// One media section: the "m=" line and what follows it up to the next one.
class SdpMedia {
 public:
  enum class Direction : int { Inactive = 0, SendOnly = 1, RecvOnly = 2, SendRecv = 3 };
  static const char* directionName(Direction d);

  std::string media;
  std::string protocol;
  OptString mid;
  int32_t port = 0;
  Direction direction = Direction::SendRecv;
  std::vector<std::string> lines;       // "i=", "c=", "b=", "k=", whole
  std::vector<std::string> attributes;  // other attributes, after "a="
  std::vector<SdpFormat> formats;
  std::vector<SdpRtcpFb> feedback;
  std::vector<SdpSsrc> ssrcs;
  std::array<uint8_t, 16> owner{};  // the track that made it; never in text

  // Reads one section; the cursor's next line begins "m=".
  static SdpMedia parse(SdpLines& lines);

  bool isRtp() const;
  bool hasAttribute(std::string_view text) const;
  bool hasSsrc(uint32_t ssrc) const;
  const SdpFormat* findFormat(int32_t payloadType) const;
  const SdpFormat* findFormatByName(std::string_view name) const;
  bool formatsConflict(const std::vector<SdpFormat>& list) const;

  // The checks of a received section of the BUNDLE group.
  void check() const;
  // Called on an answered section with the offered one.
  void checkAnswer(const SdpMedia& offered) const;
  static SdpMedia makeRejected(const SdpMedia& offered);

  void write(std::string& out) const;
  void log(plat::LogSrc& log) const;

  bool operator==(const SdpMedia&) const = default;

 private:
  void parseAttribute(std::string_view value);
  void parseSsrc(std::string_view text);
  void parseRtcpFb(std::string_view text);
  void parseRtpmap(std::string_view text);
  void parseFmtp(std::string_view text);
  int32_t readPayloadType(std::string_view field) const;
  SdpFormat& listedFormat(std::string_view field, const char* attr);
};

}  // namespace rtp
