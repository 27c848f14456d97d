#include <gtest/gtest.h>

#include "ScriptedRtpPeer.h"
#include "rtp/AudioCodecs.h"
#include "rtp/Receiver.h"

namespace rtp {
namespace {

TEST(MediaKind, NamesInAnyCase) {
  EXPECT_EQ(mediaKindFromName("audio"), kMediaAudio);
  EXPECT_EQ(mediaKindFromName("ViDeO"), kMediaVideo);
  EXPECT_EQ(mediaKindFromName("AUDIO"), kMediaAudio);
  // An unknown name and a null one both give the all-ones value, not an error.
  EXPECT_EQ(mediaKindFromName("application"), 0xFFFFFFFFu);
  EXPECT_EQ(mediaKindFromName(nullptr), 0xFFFFFFFFu);
  EXPECT_STREQ(mediaKindName(1), "video");
  EXPECT_EQ(mediaKindName(2), nullptr);
}

TEST(Receiver, FilterFormatsClearsParametersAndKeepsTheOffered) {
  test::TestReceiver r(nullptr);
  std::vector<SdpFormat> offered = {{111, 48000, "opus", "2", "minptime=10"},
                                    {0, 8000, "PCMU", std::nullopt, std::nullopt}};
  std::vector<SdpFormat> answer, accepted;
  r.filterFormats(offered, answer, accepted);
  ASSERT_EQ(answer.size(), 1u);
  // The parameters are dropped from the answer only; the accepted list keeps "minptime=10" as it
  // was offered.
  EXPECT_EQ(answer[0].fmtp, std::nullopt);
  EXPECT_EQ(accepted, std::vector<SdpFormat>{offered[0]});
}

// The registry takes a factory and asks it for its info, so one object plays both parts and
// returns itself.
struct Info : AudioCodecInfo, AudioDecoderFactory {
  explicit Info(const char* n) : n_(n) {}
  const char* name() const override { return n_; }
  void addOffer(SdpMedia& m, int32_t& next) override {
    m.formats.push_back({next++, 48000, n_, std::nullopt, std::nullopt});
  }
  void offerFormat(const SdpFormat& f, SdpMedia& m, int32_t& next) override {
    SdpFormat c = f;
    c.payloadType = next++;
    m.formats.push_back(c);
  }
  bool accept(const SdpFormat&, SdpFormat& answer) override {
    // The codec's name is put in the answer so that a test can see which codec was asked.
    answer.fmtp = "by " + std::string(n_);
    return true;
  }
  AudioCodecInfo& info() override { return *this; }
  std::unique_ptr<AudioDecoder> create(const SdpFormat&) override { return nullptr; }
  // Only the pointer is kept, so the text must outlive the object; the tests pass literals.
  const char* n_;
};

TEST(AudioCodecMgr, RegistryByExactName) {
  AudioCodecMgr mgr;
  Info opus("opus"), l16("L16");
  mgr.registerFactory(&opus, true);
  // Registering the same factory again must not offer it twice.
  mgr.registerFactory(&opus, true);
  mgr.registerFactory(&l16, true);
  EXPECT_EQ(mgr.findFactory("opus"), &opus);
  try {
    mgr.findFactory("OPUS");
    ADD_FAILURE() << "found";
  } catch (BadAudioCodec& e) {
    EXPECT_STREQ(e.msg(), "AudioCodec OPUS not registered");
    EXPECT_STREQ(e.type(), "BadAudioCodec");
  }
  SdpMedia m;
  int32_t next = 96;
  mgr.addOffer(m, next);
  ASSERT_EQ(m.formats.size(), 2u);  // once each, in registration order
  EXPECT_EQ(m.formats[0].encodingName, "opus");
  // Each codec took one payload type, 96 and 97, which leaves 98 as the next free one.
  EXPECT_EQ(next, 98);
  SdpFormat answer;
  EXPECT_TRUE(mgr.accept({0, 8000, "L16", std::nullopt, std::nullopt}, answer));
  EXPECT_EQ(answer.fmtp, "by L16");
  // An unregistered name is a plain refusal here, whereas findFactory throws for it.
  EXPECT_FALSE(mgr.accept({0, 8000, "PCMU", std::nullopt, std::nullopt}, answer));
  // One removal undoes both registrations of opus, and removing l16 a second time does nothing.
  mgr.registerFactory(&opus, false);
  mgr.registerFactory(&l16, false);
  mgr.registerFactory(&l16, false);
  EXPECT_FALSE(mgr.haveFactories());
  // The shared instance is separate from the local registry and must not have gained anything from
  // it.
  EXPECT_FALSE(AudioDecoderMgr::instance().haveFactories());
}

TEST(AudioFormat, EqualityComparesOnlyTheChannelsInUse) {
  aud::AudioFormat a;
  EXPECT_EQ(a.coding, aud::AudioFormat::kLittleEndianInt);
  a.sampleRate = 48000;
  a.channels = 2;
  a.depth = 16;
  a.layout[0] = 1;
  a.layout[1] = 5;
  aud::AudioFormat b = a;
  b.layout[2] = 3;  // beyond the channels in use
  EXPECT_TRUE(a == b);
  // Index 1 is within the two channels in use, so this difference counts, unlike the one at index
  // 2.
  b.layout[1] = 3;
  EXPECT_FALSE(a.equalChannels(b));
  EXPECT_FALSE(a == b);
  b = a;
  b.depth = 24;
  EXPECT_TRUE(a.equalChannels(b));
  EXPECT_FALSE(a == b);
  EXPECT_EQ(b.bytesPerSample(), 3u);
}

}  // namespace
}  // namespace rtp
