#include "SettingsTranscripts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace settingstest {

std::string recordTranscript(ztw::test::HeadlessEngine& engine, const char* name, const char* out,
                             const char* in, const std::vector<Call>& calls,
                             std::string* fromNative) {
  std::string json = std::string("    {\"name\": \"") + name + "\", \"incoming\": \"" + out +
                     "\", \"outgoing\": \"" + in + "\", \"exchanges\": [\n";
  for (size_t i = 0; i < calls.size(); ++i) {
    engine.clearSent();
    const ztw::test::Bytes call = ztw::test::encodeCall(calls[i].first, calls[i].second);
    auto delivery = engine.deliver(in, call);
    EXPECT_TRUE(delivery.answered) << calls[i].first;
    std::string toInterface;
    if (fromNative) *fromNative += ztw::test::toHex(delivery.reply);
    for (const auto& sent : engine.sent()) {
      if (sent.channel != out) continue;
      if (fromNative) *fromNative += ztw::test::toHex(sent.bytes);
      toInterface += (toInterface.empty() ? "\"" : ", \"") + ztw::test::toHex(sent.bytes) + "\"";
    }
    json += "      {\"call\": \"" + ztw::test::toHex(call) + "\", \"reply\": \"" +
            ztw::test::toHex(delivery.reply) + "\", \"toInterface\": [" + toInterface + "]}" +
            (i + 1 < calls.size() ? ",\n" : "\n");
  }
  return json + "    ]}";
}

std::string transcriptFile(const char* about, const std::vector<std::string>& transcripts) {
  std::string json = std::string("{\n  \"about\": \"") + about + "\",\n  \"transcripts\": [\n";
  for (size_t i = 0; i < transcripts.size(); ++i)
    json += transcripts[i] + (i + 1 < transcripts.size() ? ",\n" : "\n");
  return json + "  ]\n}\n";
}

std::string hexOf(const char* text) {
  return ztw::test::toHex(ztw::test::Bytes(text, text + std::strlen(text)));
}

}  // namespace settingstest
