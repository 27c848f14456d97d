#include <gtest/gtest.h>
#include <mbedtls/ssl_ciphersuites.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "plat/ConfigParameter.h"
#include "TrickleInStream.h"
#include "rdr/MemOutStream.h"
#include "ssl/MbedTlsEngine.h"
#include "ssl/MbedTlsTrustManager.h"
#include "ssl/SslException.h"
#include "ssl/SslIo.h"

using namespace ssl;

namespace {

struct Hello {
  int recordVersion = 0;
  int clientVersion = 0;
  std::vector<int> suites;
};

// The ClientHello the engine sends before it has heard anything.
Hello firstHello(const std::vector<int32_t>& suites, const std::vector<int32_t>& versions) {
  auto tm = MbedTlsTrustManager::create(std::make_unique<SslCertLookupCustom>());
  std::unique_ptr<SslEngine> engine =
      MbedTlsEngine::create(tm.get(), suites, versions, "server.example::443", nullptr);
  rdr::TrickleOptions waits;
  waits.blockAtEnd = true;
  rdr::TrickleInStream in(std::string(), waits);
  rdr::MemOutStream out;
  EXPECT_FALSE(engine->handshake(in, out));
  const uint8_t* p = out.data();
  Hello h;
  EXPECT_EQ(p[0], 22);  // handshake record
  h.recordVersion = (p[1] << 8) | p[2];
  EXPECT_EQ(p[5], 1);  // ClientHello
  const uint8_t* body = p + 9;
  h.clientVersion = (body[0] << 8) | body[1];
  const uint8_t* q = body + 2 + 32;
  q += 1 + q[0];  // session id
  int len = (q[0] << 8) | q[1];
  for (int i = 0; i < len; i += 2) h.suites.push_back((q[2 + i] << 8) | q[3 + i]);
  return h;
}

TEST(MbedTlsEngine, HelloOffersTheProfileInOrder) {
  for (const std::vector<int32_t>* profile : {&SslIo::normalSuites(), &SslIo::highSuites()}) {
    std::vector<int> expected;
    for (int32_t id : *profile)
      if (mbedtls_ssl_ciphersuite_from_id(id)) expected.push_back(id);
    expected.push_back(0x00FF);  // the renegotiation-info signal
    Hello h = firstHello(*profile, {2});
    EXPECT_EQ(h.clientVersion, 0x0303);
    EXPECT_EQ(h.suites, expected);
  }
  EXPECT_EQ(SslIo::normalSuites().size(), 32u);
  EXPECT_EQ(SslIo::highSuites().size(), 7u);
}

TEST(MbedTlsEngine, LowestVersionFromTheList) {
  // The hello announces the highest version; the lowest shows in the
  // record layer's version of the first record.
  EXPECT_EQ(firstHello(SslIo::normalSuites(), {2}).recordVersion, 0x0303);
  EXPECT_EQ(firstHello(SslIo::normalSuites(), {}).recordVersion, 0x0303);
  EXPECT_EQ(firstHello(SslIo::normalSuites(), {0, 2}).recordVersion, 0x0301);
}

TEST(MbedTlsEngine, WriteAfterCloseRaisesClosed) {
  auto tm = MbedTlsTrustManager::create(std::make_unique<SslCertLookupCustom>());
  std::unique_ptr<SslEngine> engine =
      MbedTlsEngine::create(tm.get(), SslIo::normalSuites(), {2}, nullptr, nullptr);
  rdr::MemOutStream out;
  engine->closeNotify(out);
  EXPECT_EQ(out.length(), 0);  // nothing is sent before the handshake is over
  try {
    const uint8_t byte = 1;
    engine->write(&byte, 1, out);
    FAIL();
  } catch (const SslException& e) {
    EXPECT_EQ(e.code(), 8u);
  }
}

TEST(MbedTlsEngine, DebugOutputWithholdsKeyMaterial) {
  plat::test::LogCapture capture("SslEngine");
  auto tm = MbedTlsTrustManager::create(std::make_unique<SslCertLookupCustom>());
  std::unique_ptr<SslEngine> e =
      MbedTlsEngine::create(tm.get(), SslIo::normalSuites(), {2}, nullptr, nullptr);
  auto& engine = static_cast<MbedTlsEngine&>(*e);
  const char* lines[] = {
      "ssl_tls.c:1234: dumping 'client random' (32 bytes)\n",
      "0000:  aa bb cc  ...\n",
      "dumping 'premaster secret' (48 bytes)\n",
      "0000:  11 22 33 44  ...\n",
      "0x61a000000088: 0010:  55 66 77 88  ...\n",
      "dumping 'master secret' (48 bytes)\n",
      "0000:  99 99 99 99\n",
      "value of 'ECDH: z' (256 bits) is:\n",
      " 12 34 56 78\n",
      "dumping 'key block' (256 bytes)\n",
      "0000:  ab ab ab ab\n",
      "<= derive keys\n",
      "value of 'DHM: G ' (8 bits) is:\n",
      " 02\n",
  };
  for (const char* l : lines) engine.debugLine(3, l);
  std::vector<std::string> texts = capture.textsFrom("SslEngine");
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  EXPECT_NE(all.find("DEBUG<3> 0000:  aa bb cc  ..."), std::string::npos) << all;
  EXPECT_NE(all.find("DEBUG<3> dumping 'premaster secret' (48 bytes)"), std::string::npos);
  EXPECT_NE(all.find("DEBUG<3>  02"), std::string::npos);
  EXPECT_NE(all.find("<= derive keys"), std::string::npos);
  for (const char* secret : {"11 22", "55 66", "99 99", "12 34", "ab ab"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

}  // namespace
