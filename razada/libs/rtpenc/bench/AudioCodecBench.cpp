// Opus through the codec against a bare libopus decode loop over the same
// packets (60 s of 48 kHz stereo, with and without in-band FEC), and the
// audio receiver's cost per packet against copying the payload.
#include <benchmark/benchmark.h>
#include <opus.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../rtp/fuzz/RtpPeerConnectionFuzz.h"
#include "BenchRatio.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/UdpDgram.h"
#include "rtp/AudioReceiver.h"
#include "rtp/RtpPacket.h"
#include "rtpenc/OpusCodec.h"

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

// 60 s of a stereo sine in 20 ms packets.
const Packets& opusPackets(bool fec) {
  // One cached set per FEC setting, filled on first use. Both decode loops fetch it before timing
  // starts, so encoding is never measured and both read the same bytes.
  static Packets made[2];
  Packets& out = made[fec];
  if (!out.empty()) return out;
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &err);
  opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(fec ? 1 : 0));
  // The encoder weighs the expected loss when it decides whether to spend bits on redundancy, so
  // the FEC flag is paired with 10 percent here.
  opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(fec ? 10 : 0));
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(64000));
  std::vector<float> pcm(1920);
  // 3000 packets of 960 frames make 2,880,000 samples, 60 s at 48 kHz. t runs on across packets,
  // which keeps the sine's phase unbroken at their borders.
  for (int p = 0, t = 0; p < 3000; p++) {
    for (int i = 0; i < 960; i++, t++)
      pcm[2 * i] = pcm[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * 1000 * t / 48000.0));
    std::vector<uint8_t> b(1500);
    b.resize(size_t(opus_encode_float(enc, pcm.data(), 960, b.data(), 1500)));
    out.push_back(std::move(b));
  }
  opus_encoder_destroy(enc);
  return out;
}

void codecDecode(benchmark::State& state, bool fec) {
  const Packets& packets = opusPackets(fec);
  // Without sprop-stereo=1 the codec decodes to mono, and the comparison with the stereo decoder
  // in bareDecode would be uneven.
  rtp::AudioDecoderOpus decoder({96, 48000, "opus", "2", "sprop-stereo=1"});
  for (auto _ : state) {
    for (auto& p : packets) {
      // Both are passed by reference and written by decode, so they start afresh for each packet;
      // lost at 0 keeps concealment out of the measurement.
      uint32_t ticks = 0, lost = 0;
      benchmark::DoNotOptimize(decoder.decode(p.size(), p.data(), ticks, lost));
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(packets.size()));
}

void bareDecode(benchmark::State& state, bool fec) {
  const Packets& packets = opusPackets(fec);
  int err = 0;
  OpusDecoder* dec = opus_decoder_create(48000, 2, &err);
  // 5760 samples are 120 ms at 48 kHz, the longest an Opus packet can last, for two channels.
  std::vector<float> out(5760 * 2);
  for (auto _ : state) {
    for (auto& p : packets) {
      int n = opus_decoder_get_nb_samples(dec, p.data(), opus_int32(p.size()));
      benchmark::DoNotOptimize(
          opus_decode_float(dec, p.data(), opus_int32(p.size()), out.data(), n, 0));
    }
  }
  opus_decoder_destroy(dec);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(packets.size()));
}

void BM_OpusCodecFec(benchmark::State& s) { codecDecode(s, true); }
void BM_LibopusFec(benchmark::State& s) { bareDecode(s, true); }
void BM_OpusCodecNoFec(benchmark::State& s) { codecDecode(s, false); }
void BM_LibopusNoFec(benchmark::State& s) { bareDecode(s, false); }
BENCHMARK(BM_OpusCodecFec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibopusFec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpusCodecNoFec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibopusNoFec)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_OpusCodecFec", "BM_LibopusFec");
QTM_BENCH_RATIO("BM_OpusCodecNoFec", "BM_LibopusNoFec");

// 5 ms of stereo L16: 960 bytes, returned by the decoder without a copy.
constexpr size_t kPayload = 960;
constexpr int kBatch = 64;

// Builds a 12-byte RTP header and a constant payload. 0x80 is version 2 with no padding, extension
// or contributing sources; the multi-byte fields go out high byte first, so a ts of 240 ends in
// 0x00 0xF0.
std::string packet(uint16_t seq, uint32_t ts) {
  std::string s(12 + kPayload, '\x11');
  s[0] = char(0x80);
  s[1] = char(97);
  s[2] = char(seq >> 8);
  s[3] = char(seq);
  for (int i = 0; i < 4; i++) s[4 + i] = char(ts >> (24 - 8 * i));
  for (int i = 0; i < 4; i++) s[8 + i] = char(rtpfuzz::kServerSsrc >> (24 - 8 * i));
  return s;
}

// Queued, then decoded in play-out steps of eight packets; no sink, so the
// player's own cost is left out (BM_PlayerToPulse has it).
void BM_AudioReceiverPacket(benchmark::State& state) {
  rtp::registerAudioDecoders();
  io::FdSelectManager loop(true);
  plat::SharedPtr<io::Dgram> dgram(new io::UdpDgram(io::IpInfo(0, true, AF_INET)));
  rtpfuzz::Owner owner;
  rtp::SinkAudioReceiverFactory factory;
  rtp::RtpPeerConnection pc(&owner, dgram, "bench");
  rtp::Track* track = pc.addTrack(factory);
  rtpfuzz::toState(pc, rtp::RtpPeerConnection::State::STABLE, rtpfuzz::serverOffer());
  // Casting to a reference throws std::bad_cast if the track has another kind of receiver, so the
  // benchmark can't go on with a wrong one.
  auto& receiver = dynamic_cast<rtp::AudioReceiver&>(*track->receiver());
  uint16_t seq = 0;
  uint32_t ts = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; i++) {
      // The packet is built inside the timed loop here and in the memcpy baseline, so that cost is
      // on both sides of the ratio.
      std::string p = packet(seq++, ts);
      // 960 bytes at 4 bytes per stereo frame are 240 ticks. The timestamps thus follow on without
      // a gap, and both counters may wrap because they are unsigned.
      ts += 240;
      rtp::RtpPacket parsed(p.size(), reinterpret_cast<const uint8_t*>(p.data()));
      bool now = false;
      receiver.handleRtp(parsed, now);
      // Runs at i = 7, 15, up to 63. As kBatch is a multiple of 8, an iteration ends right after a
      // play-out and leaves no part step for the next.
      if (i % 8 == 7) receiver.playOut();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * int64_t(kPayload));
}
BENCHMARK(BM_AudioReceiverPacket);

void BM_AudioPayloadMemcpy(benchmark::State& state) {
  std::vector<uint8_t> dst(kPayload);
  uint16_t seq = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; i++) {
      std::string p = packet(seq++, 0);
      std::memcpy(dst.data(), p.data() + 12, kPayload);
      // Makes the copied bytes count as used, or the compiler could drop the memcpy.
      benchmark::DoNotOptimize(dst.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * int64_t(kPayload));
}
BENCHMARK(BM_AudioPayloadMemcpy);

QTM_BENCH_RATIO("BM_AudioReceiverPacket", "BM_AudioPayloadMemcpy");

}  // namespace
