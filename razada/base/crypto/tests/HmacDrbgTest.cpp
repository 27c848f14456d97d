/*
 * Checks a deterministic generator against fixed vectors, then checks the streams drawn from a
 * shared generator against mbedtls run on the same seed. The fixture tests share gSeed, gSeedCalls
 * and gSeedFails: SetUp resets them, fixedEntropy serves the generator from them, and MbedDrbg
 * predicts the blocks a stream should yield. A living stream keeps other threads out of its
 * generator, so the scope of each stream is part of what is tested. The last two tests use
 * default-constructed streams, whose bytes cannot be predicted, and so check only that outputs
 * differ.
 */
#include <gtest/gtest.h>
#include <mbedtls/hmac_drbg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "HexBytes.h"
#include "crypto/HmacDrbg.h"
#include "crypto/RandomStream.h"
#include "plat/Exception.h"

using cryptotest::fromHex;
using cryptotest::toHex;

namespace {

// NIST CAVP HMAC_DRBG, SHA-256, no prediction resistance, no reseed, no
// personalisation: instantiate, generate 1024 bits twice, the second output
// is the answer.
struct CavpCase {
  const char* name;
  const char* entropy;
  const char* nonce;
  // Hex text. The first additional input goes to the first generate call and the second to the
  // second call; an empty string becomes an empty vector.
  const char* additional1;
  const char* additional2;
  const char* returned;
};

const CavpCase kCavp[] = {
    {"0", "ca851911349384bffe89de1cbdc46e6831e44d34a4fb935ee285dd14b71a7488",
     "659ba96c601dc69fc902940805ec0ca8", "", "",
     "e528e9abf2dece54d47c7e75e5fe302149f817ea9fb4bee6f4199697d04d5b89d54fbb978a15b5c443c9"
     "ec21036d2460b6f73ebad0dc2aba6e624abf07745bc107694bb7547bb0995f70de25d6b29e2d3011bb19"
     "d27676c07162c8b5ccde0668961df86803482cb37ed6d5c0bb8d50cf1f50d476aa0458bdaba806f48be9"
     "dcb8"},
    {"1", "79737479ba4e7642a221fcfd1b820b134e9e3540a35bb48ffae29c20f5418ea3",
     "3593259c092bef4129bc2c6c9e19f343", "", "",
     "cf5ad5984f9e43917aa9087380dac46e410ddc8a7731859c84e9d0f31bd43655b924159413e2293b1761"
     "0f211e09f770f172b8fb693a35b85d3b9e5e63b1dc252ac0e115002e9bedfb4b5b6fd43f33b8e0eafb2d"
     "072e1a6fee1f159df9b51e6c8da737e60d5032dd30544ec51558c6f080bdbdab1de8a939e961e06b5f1a"
     "ca37"},
    {"0 with additional data", "d3cc4d1acf3dde0c4bd2290d262337042dc632948223d3a2eaab87da44295fbd",
     "0109b0e729f457328aa18569a9224921",
     "3c311848183c9a212a26f27f8c6647e40375e466a0857cc39c4e47575d53f1f6",
     "fcb9abd19ccfbccef88c9c39bfb3dd7b1c12266c9808992e305bc3cff566e4e4",
     "9c7b758b212cd0fcecd5daa489821712e3cdea4467b560ef5ddc24ab47749a1f1ffdbbb118f4e62fcfca"
     "3371b8fbfc5b0646b83e06bfbbab5fac30ea09ea2bc76f1ea568c9be0444b2cc90517b20ca825f2d0ecc"
     "d88e7175538b85d90ab390183ca6395535d34473af6b5a5b88f5a59ee7561573337ea819da0dcc3573a2"
     "2974"},
    {"1 with additional data", "f97a3cfd91faa046b9e61b9493d436c4931f604b22f1081521b3419151e8ff06",
     "11f3a7d43595357d58120bd1e2dd8aed",
     "517289afe444a0fe5ed1a41dbbb5eb17150079bdd31e29cf2ff30034d8268e3b",
     "88028d29ef80b4e6f0fe12f91d7449fe75062682e89c571440c0c9b52c42a6e0",
     "c6871cff0824fe55ea7689a52229886730450e5d362da5bf590dcf9acd67fed4cb32107df5d03969a66b"
     "1f6494fdf5d63d5b4d0d34ea7399a07d0116126d0d518c7c55ba46e12f62efc8fe28a51c9d428e6d371d"
     "7397ab319fc73ded4722e5b4f30004032a6128df5e7497ecf82ca7b0a50e867ef6728a4f509a8c859087"
     "039c"},
};

}  // namespace

TEST(HmacDrbg, NistCavpVectors) {
  for (const auto& c : kCavp) {
    crypto::HmacDrbg drbg;
    auto entropy = fromHex(c.entropy), nonce = fromHex(c.nonce);
    auto add1 = fromHex(c.additional1), add2 = fromHex(c.additional2);
    drbg.instantiate(entropy, nonce);
    // 128 bytes are the 1024 bits of one request. Both calls write to this buffer, so only the
    // second output is compared, but the first call is still needed because it moves the state on.
    std::vector<uint8_t> out(128);
    drbg.generate(out.data(), out.size(), add1);
    drbg.generate(out.data(), out.size(), add2);
    EXPECT_EQ(toHex(out), c.returned) << c.name;
  }
}

TEST(HmacDrbg, ReseedAndPersonalisationChangeTheStream) {
  auto entropy = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  // Builds a new generator for each call from the same entropy and an empty nonce, so the two
  // flags are the only difference between runs.
  auto run = [&](bool pers, bool reseed) {
    crypto::HmacDrbg d;
    std::vector<uint8_t> p = {'p'};
    d.instantiate(entropy, {}, pers ? crypto::Bytes(p) : crypto::Bytes());
    if (reseed) d.reseed(entropy);
    std::vector<uint8_t> out(16);
    d.generate(out.data(), out.size());
    return toHex(out);
  };
  EXPECT_NE(run(false, false), run(true, false));
  EXPECT_NE(run(false, false), run(false, true));
  // Equal runs show that the differences above come from the flags and not from some other source
  // of change.
  EXPECT_EQ(run(false, false), run(false, false));
}

namespace {

std::vector<uint8_t> gSeed;
std::atomic<int> gSeedCalls{0};
std::atomic<bool> gSeedFails{false};

void fixedEntropy(void* buf, size_t n) {
  // Counted before the possible throw, so failed attempts are included in gSeedCalls.
  gSeedCalls++;
  if (gSeedFails) throw plat::SystemException("getrandom", 5);
  // ASSERT_EQ returns from this function on a mismatch, before memcpy could read past the 32 bytes
  // of gSeed. It also requires the function to return void.
  ASSERT_EQ(n, 32u);
  std::memcpy(buf, gSeed.data(), n);
}

// mbedtls's own HMAC_DRBG seeded with the same 32 bytes.
class MbedDrbg {
 public:
  explicit MbedDrbg(const std::vector<uint8_t>& seed) {
    mbedtls_hmac_drbg_init(&ctx_);
    // Seeding from a buffer gives mbedtls no entropy callback, so the reference never reseeds by
    // itself and stays predictable.
    EXPECT_EQ(mbedtls_hmac_drbg_seed_buf(&ctx_, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256),
                                         seed.data(), seed.size()),
              0);
  }
  ~MbedDrbg() { mbedtls_hmac_drbg_free(&ctx_); }
  // One call is one 16-byte request, and the request size matters: HMAC_DRBG updates its key and
  // value after each request, so two requests of 16 bytes do not give the same bytes as one
  // request of 32.
  std::vector<uint8_t> block() {
    std::vector<uint8_t> out(16);
    EXPECT_EQ(mbedtls_hmac_drbg_random(&ctx_, out.data(), out.size()), 0);
    return out;
  }

 private:
  mbedtls_hmac_drbg_context ctx_;
};

class RandomStreamTest : public ::testing::Test {
 protected:
  // Runs before each fixture test, so a count or failure flag left by one test cannot reach the
  // next.
  void SetUp() override {
    gSeed = fromHex("8a7e3f0c5d1b2a697483b6c9d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f70819203");
    gSeedCalls = 0;
    gSeedFails = false;
  }
};

}  // namespace

TEST_F(RandomStreamTest, EveryRefillIsOneMbedtlsRequestOfSixteenBytes) {
  crypto::RandomGenerator gen(fixedEntropy);
  MbedDrbg ref(gSeed);
  std::vector<uint8_t> expected, got;
  for (int s = 0; s < 3; s++) {
    // Each stream starts with a full window; what it does not read is lost.
    crypto::RandomStream stream(gen);
    // 37 bytes take three windows of 16, which is 48 bytes, so 11 bytes of the third window stay
    // unread.
    std::vector<uint8_t> buf(37);
    stream.copyBytes(buf.data(), static_cast<int32_t>(buf.size()));
    got.insert(got.end(), buf.begin(), buf.end());
    for (int r = 0; r < 3; r++) {
      auto b = ref.block();
      expected.insert(expected.end(), b.begin(), b.end());
    }
    // Cuts off the 11 unread bytes to match what the stream lost. In the second round expected
    // grows from 37 to 85 and is cut to 74.
    expected.resize(got.size());
  }
  EXPECT_EQ(toHex(got), toHex(expected));
  // Three streams share one seeding because the state lives in the generator and carries on from
  // stream to stream.
  EXPECT_EQ(gSeedCalls, 1);
}

TEST_F(RandomStreamTest, ReadsCrossWindowsInOrder) {
  crypto::RandomGenerator gen(fixedEntropy);
  MbedDrbg ref(gSeed);
  auto w1 = ref.block(), w2 = ref.block();
  crypto::RandomStream stream(gen);
  // Reading 14 bytes leaves two in the first window. The four-byte read then takes w1[14], w1[15],
  // w2[0] and w2[1], with the first byte in the highest place.
  uint8_t skip[14];
  stream.copyBytes(skip, sizeof skip);
  uint32_t v = stream.readU32();
  EXPECT_EQ(v, static_cast<uint32_t>(w1[14]) << 24 | w1[15] << 16 | w2[0] << 8 | w2[1]);
  EXPECT_EQ(stream.readU8(), w2[2]);
}

TEST_F(RandomStreamTest, ItemsLongerThanTheWindowAreCopiedAcrossRefills) {
  crypto::RandomGenerator gen(fixedEntropy);
  MbedDrbg ref(gSeed);
  auto w1 = ref.block(), w2 = ref.block();
  crypto::RandomStream stream(gen);
  // One byte more than a window, so a single read has to span a refill.
  uint8_t buf[17];
  const uint8_t* p = stream.readBytes(buf, sizeof buf);
  std::vector<uint8_t> expected(w1);
  expected.push_back(w2[0]);
  // Compared through the returned pointer, which is what callers of readBytes must use.
  EXPECT_EQ(toHex(p, 17), toHex(expected));
  // With 17 bytes read and 20 skipped, 37 bytes are gone, yet pos() still reports 0. Bytes already
  // drawn cannot be had again, so rewind throws.
  stream.skip(20);
  EXPECT_EQ(stream.pos(), 0);
  EXPECT_THROW(stream.rewind(), plat::Exception);
}

TEST_F(RandomStreamTest, StreamsOneAfterAnotherDiffer) {
  crypto::RandomGenerator gen(fixedEntropy);
  uint8_t a[16], b[16];
  { crypto::RandomStream(gen).copyBytes(a, 16); }
  { crypto::RandomStream(gen).copyBytes(b, 16); }
  EXPECT_NE(toHex(a, 16), toHex(b, 16));
}

TEST_F(RandomStreamTest, FailedSeedingThrowsAndIsTriedAgain) {
  crypto::RandomGenerator gen(fixedEntropy);
  // Set after gen is built, yet the throw comes from the stream's constructor: entropy is
  // requested when the first stream is made, not when the generator is.
  gSeedFails = true;
  EXPECT_THROW(crypto::RandomStream{gen}, plat::SystemException);
  gSeedFails = false;
  MbedDrbg ref(gSeed);
  uint8_t a[16];
  crypto::RandomStream(gen).copyBytes(a, 16);
  // The first 16 bytes equal the reference's first block, so the failed attempt left no trace in
  // the state. The count of 2 is one failed call plus one that succeeded.
  EXPECT_EQ(toHex(a, 16), toHex(ref.block()));
  EXPECT_EQ(gSeedCalls, 2);
}

TEST_F(RandomStreamTest, OneThreadMayHoldTwoStreams) {
  crypto::RandomGenerator gen(fixedEntropy);
  crypto::RandomStream outer(gen);
  // Built while outer is still alive on the same thread. If the hold on the generator were not
  // reentrant, this line would wait for ever.
  crypto::RandomStream inner(gen);
  uint8_t a[16], b[16];
  outer.copyBytes(a, 16);
  inner.copyBytes(b, 16);
  EXPECT_NE(toHex(a, 16), toHex(b, 16));
}

TEST_F(RandomStreamTest, AnotherThreadWaitsWhileAStreamLives) {
  crypto::RandomGenerator gen(fixedEntropy);
  std::atomic<bool> got{false};
  // Declared outside the block so that it can be joined after held is destroyed. A join inside the
  // block would deadlock, each side waiting for the other.
  std::thread other;
  {
    crypto::RandomStream held(gen);
    other = std::thread([&] {
      crypto::RandomStream s(gen);
      got = true;
    });
    // Gives the other thread time to get through if nothing stops it. A thread that starts late
    // cannot make the check fail; it only makes the check weaker.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
  }
  other.join();
  EXPECT_TRUE(got);
}

TEST(RandomStream, ProcessStreamGivesFreshBytes) {
  uint8_t a[32], b[32];
  { crypto::RandomStream().copyBytes(a, sizeof a); }
  { crypto::RandomStream().copyBytes(b, sizeof b); }
  EXPECT_NE(toHex(a, 32), toHex(b, 32));
  // Also compares the two halves of one read, so a stream that repeated its 16-byte window would
  // be caught.
  EXPECT_NE(toHex(a, 16), toHex(a + 16, 16));
}

TEST(RandomGeneratorFork, AForkedChildDrawsOtherBytesThanItsParent) {
  { crypto::RandomStream().skip(16); }  // seeded before the fork
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    uint8_t bytes[32];
    { crypto::RandomStream().copyBytes(bytes, sizeof bytes); }
    // _exit ends the child here, so it neither runs the remaining tests nor flushes output buffers
    // copied from the parent. Status 0 means all 32 bytes were written.
    _exit(write(fds[1], bytes, sizeof bytes) == sizeof bytes ? 0 : 1);
  }
  // With the parent's write end closed, read sees end of file if the child dies without writing;
  // otherwise it would block for ever.
  close(fds[1]);
  uint8_t mine[32], theirs[32];
  { crypto::RandomStream().copyBytes(mine, sizeof mine); }
  ASSERT_EQ(read(fds[0], theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs))
      << "the child's random bytes";
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(std::memcmp(mine, theirs, sizeof mine), 0);
}
