#include "ServeSdp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "plat/Exception.h"
#include "rfb/MediaParams.h"

namespace qtmserverdouble {

namespace {

std::vector<std::string> sdpLines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    at = end + 1;
  }
  return out;
}

// One media section of the viewer's offer.
struct Offered {
  std::string kind, port, protocol, mid;
  // Payload type and rtpmap text by "name/rate[/params]" in lower case.
  std::map<std::string, std::pair<int, std::string>> formats;
  // Its feedback lines, as offered.
  std::vector<std::string> feedback;
  int payloadType(const std::string& format) const {
    auto it = formats.find(format);
    return it == formats.end() ? -1 : it->second.first;
  }
};

// What an answer must repeat of the offer: its origin's session identifier
// and version, the bundle, the sections in order.
struct Offer {
  std::string sessionId = "0", sessionVersion = "0";
  std::vector<std::string> bundle;
  std::vector<Offered> sections;
};

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The text is at most the protocol's 10240 bytes, and no more sections are
// read than a viewer may offer.
Offer readOffer(const std::string& sdp) {
  Offer out;
  for (const std::string& line : sdpLines(sdp)) {
    if (line.rfind("o=", 0) == 0) {
      const std::vector<std::string> w = words(line.substr(2));
      if (w.size() >= 3) {
        out.sessionId = w[1];
        out.sessionVersion = w[2];
      }
    } else if (line.rfind("a=group:BUNDLE", 0) == 0 && out.sections.empty()) {
      std::vector<std::string> w = words(line.substr(14));
      out.bundle = w;
    } else if (line.rfind("m=", 0) == 0) {
      if (out.sections.size() >= 16)
        throw plat::ProtocolError("SDP offer: too many media sections");
      const std::vector<std::string> w = words(line.substr(2));
      Offered o;
      if (w.size() >= 3) {
        o.kind = w[0];
        o.port = w[1];
        o.protocol = w[2];
      }
      out.sections.push_back(o);
    } else if (out.sections.empty()) {
      continue;
    } else if (line.rfind("a=mid:", 0) == 0) {
      out.sections.back().mid = line.substr(6);
    } else if (line.rfind("a=rtcp-fb:", 0) == 0) {
      out.sections.back().feedback.push_back(line);
    } else if (line.rfind("a=rtpmap:", 0) == 0) {
      const size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      const int pt = std::atoi(line.c_str() + 9);
      std::string format = line.substr(space + 1);
      for (char& c : format) c = char(std::tolower(uint8_t(c)));
      if (pt >= 0 && pt < 128)
        out.sections.back().formats.emplace(format, std::make_pair(pt, line));
    }
  }
  return out;
}

}  // namespace

MediaAnswer answerMediaOffer(const std::string& text, const MediaServed& served) {
  const Offer offer = readOffer(text);
  MediaAnswer out;
  std::vector<std::string> mids, media;
  for (const Offered& o : offer.sections) {
    auto section = [&](const std::string& formats, const std::vector<std::string>& attrs) {
      media.push_back("m=" + o.kind + " " + o.port + " " + o.protocol + " " + formats);
      if (!o.mid.empty()) media.push_back("a=mid:" + o.mid);
      media.insert(media.end(), attrs.begin(), attrs.end());
    };
    const auto granted = [&](int pt, std::vector<std::string>& attrs) {
      for (const std::string& f : o.feedback) {
        const std::string rest = f.substr(f.find(':') + 1);
        const size_t space = rest.find(' ');
        const std::string which = rest.substr(0, space), what = rest.substr(space + 1);
        if ((which == "*" || which == std::to_string(pt)) && (what == "nack" || what == "ccm fir"))
          attrs.push_back(f);
      }
    };
    const bool bundled =
        std::find(offer.bundle.begin(), offer.bundle.end(), o.mid) != offer.bundle.end();
    const int rfbPt = o.payloadType("rfb/100000");
    if (o.kind == "video" && rfbPt >= 0 && out.videoPt < 0) {
      out.videoPt = rfbPt;
      const std::string pt = std::to_string(rfbPt);
      std::vector<std::string> attrs{
          o.formats.at("rfb/100000").second,
          "a=fmtp:" + pt + " sprop-enc=0;sprop-pf=" + rfb::pixelFormatText(served.pf) +
              ";sprop-init-size=" + std::to_string(served.width) + "," +
              std::to_string(served.height)};
      granted(rfbPt, attrs);
      attrs.insert(attrs.end(), {"a=ssrc:" + std::to_string(served.videoSsrc) + " cname:qtmserver",
                                 "a=sendonly", "a=rtcp-mux"});
      section(pt, attrs);
      if (bundled) mids.push_back(o.mid);
      continue;
    }
    const int opusPt = o.payloadType("opus/48000/2");
    const int pcmPt = o.payloadType("l16/48000/2");
    if (o.kind == "audio" && out.audioPt < 0 && (opusPt >= 0 || pcmPt >= 0)) {
      out.pcm = pcmPt >= 0 && (served.audioCodec == "L16" || opusPt < 0);
      out.audioPt = out.pcm ? pcmPt : opusPt;
      std::vector<std::string> attrs{o.formats.at(out.pcm ? "l16/48000/2" : "opus/48000/2").second};
      // Opus is sent in stereo (a receiver takes it for mono otherwise).
      if (!out.pcm)
        attrs.push_back("a=fmtp:" + std::to_string(out.audioPt) +
                        " sprop-stereo=1;sprop-maxcapturerate=48000");
      attrs.insert(attrs.end(), {"a=ssrc:" + std::to_string(served.audioSsrc) + " cname:qtmserver",
                                 "a=sendonly", "a=rtcp-mux"});
      section(std::to_string(out.audioPt), attrs);
      if (bundled) mids.push_back(o.mid);
      continue;
    }
    // Declined: port 0, nothing flows; a format as offered all the same.
    const std::string pt =
        o.formats.empty() ? "0" : std::to_string(o.formats.begin()->second.first);
    media.push_back("m=" + o.kind + " 0 " + o.protocol + " " + pt);
    if (!o.mid.empty()) media.push_back("a=mid:" + o.mid);
    if (!o.formats.empty()) media.push_back(o.formats.begin()->second.second);
    media.push_back("a=inactive");
  }
  std::vector<std::string> all{
      "v=0", "o=- " + offer.sessionId + " " + offer.sessionVersion + " IN IP4 0.0.0.0", "s=-",
      "c=IN IP4 0.0.0.0", "t=0 0"};
  if (!mids.empty()) {
    std::string group = "a=group:BUNDLE";
    for (const std::string& m : mids) group += " " + m;
    all.push_back(group);
  }
  all.insert(all.end(), media.begin(), media.end());
  for (size_t i = 0; i < all.size(); i++) out.text += (i ? "\r\n" : "") + all[i];
  return out;
}

}  // namespace qtmserverdouble
