// A "setXML" and "dumpXML" round trip of the server's configuration through
// the qtmserver double, against what it cannot avoid: writing and reading
// the same document with the XML configuration code, and moving its bytes
// there and back over a bare socket pair (to a thread that reads it whole
// before it answers, as the helper does). Both on wall time: the helper is
// another process. The main loop waits on every save.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "BenchRatio.h"
#include "ServerDouble.h"
#include "XmlConfig/XmlConfig.h"
#include "os/AppInfo.h"
#include "plat/Configuration.h"
#include "score/ConfigHelperClient.h"
#include "score/ServerProgram.h"

namespace {

// A configuration document of about `bytes` bytes: string parameters with
// values of 200 bytes.
std::string document(size_t bytes) {
  std::string doc = "<?xml version=\"1.0\"?>\n<config>\n";
  const std::string value(200, 'v');
  for (int i = 0; doc.size() + 400 < bytes; i++) {
    doc += "<string name=\"Param" + std::to_string(i) +
           "\"\n        description=\"A setting\"\n        advanced=\"false\">\n"
           "    <value data=\"\" priority=\"0\"/>\n    <value data=\"" +
           value + "\" priority=\"10\"/>\n</string>\n";
  }
  return doc + "</config>\n";
}

void fill(plat::Configuration& config, size_t bytes) {
  plat::XmlConfig::fromXml(config, document(bytes).c_str(), nullptr);
}

void BM_ConfigHelperRoundTrip(benchmark::State& state) {
  os::setAppInfo("qtmscorebench", "Tessaly", "tolmar", nullptr, nullptr);
  qtmtest::ServerDouble server;
  server.set("configHelper.dumpXML", "echo");
  score::setServerInstallDir(server.dir().c_str());
  {
    score::ConfigHelperClient client("server");
    fill(client.configuration(), static_cast<size_t>(state.range(0)));
    size_t docBytes = plat::XmlConfig::toXml(client.configuration(), true, false, nullptr).length();
    // The helper starts once, before the timing.
    client.setXML();
    for (auto _ : state) {
      client.setXML();
      client.dumpXML();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * docBytes * 2));
  }
  score::setServerInstallDir(nullptr);
  score::clearServerProgram();
}

bool sendAll(int fd, const char* p, size_t n) {
  while (n) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool recvAll(int fd, char* p, size_t n) {
  while (n) {
    const ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void BM_XmlConfigSocketPair(benchmark::State& state) {
  plat::Configuration config("server");
  fill(config, static_cast<size_t>(state.range(0)));
  const size_t size = plat::XmlConfig::toXml(config, true, false, nullptr).length();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  // The other end reads each document whole, then sends it back.
  std::thread echo([fd = fds[1], size] {
    std::string buf(size, '\0');
    while (recvAll(fd, buf.data(), size) && sendAll(fd, buf.data(), size)) {
    }
  });
  std::string back(size, '\0');
  for (auto _ : state) {
    const plat::String doc = plat::XmlConfig::toXml(config, true, false, nullptr);
    if (doc.length() != size || !sendAll(fds[0], doc.get(), size) ||
        !recvAll(fds[0], back.data(), size))
      std::abort();
    plat::XmlConfig::fromXml(config, back.c_str(), nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
  ::shutdown(fds[0], SHUT_RDWR);
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace

BENCHMARK(BM_ConfigHelperRoundTrip)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlConfigSocketPair)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_ConfigHelperRoundTrip/100000/real_time",
                "BM_XmlConfigSocketPair/100000/real_time");
QTM_BENCH_RATIO("BM_ConfigHelperRoundTrip/1000000/real_time",
                "BM_XmlConfigSocketPair/1000000/real_time");
