// Requests per second over one keep-alive connection to nginx-light, for a
// 1 KiB and a 10 MiB body: the native client against libcurl doing the same
// in the same run. Wall-clock time: the server's work is in its own process.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "BenchRatio.h"
#include "NginxServer.h"
#include "http/native/NativeHttpClient.h"
#include "io/FdManager.h"
#include "plat/Exception.h"

namespace {

// Records how one request ended. Both outcomes set done, so the wait loop ends on failure too, and
// ok tells them apart.
struct Done : http::HttpCallback {
  bool done = false;
  bool ok = false;
  std::string error;
  bool headersReceived(http::HttpRequest*, int32_t) override { return true; }
  void requestComplete(http::HttpRequest*) override { done = ok = true; }
  void requestFailed(http::HttpRequest*, const plat::Exception& e) override {
    done = true;
    error = e.msg();
  }
};

httptest::NginxServer& nginx() {
  // Stopped by its destructor at exit.
  static httptest::NginxServer server;
  // Initialised after the server and only once, so the first caller writes the files and later
  // benchmarks find them there. Their sizes must match the expected values the benchmarks pass.
  static bool filled = [] {
    server.writeFile("1k.bin", std::string(1024, 'a'));
    server.writeFile("10m.bin", std::string(10 << 20, 'b'));
    return true;
  }();
  (void)filled;
  return server;
}

std::string url(const char* file) {
  return "http://127.0.0.1:" + std::to_string(nginx().port()) + "/" + file;
}

void nativeFetch(benchmark::State& state, const char* file, size_t expected) {
  if (!nginx().ready()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  // Loop and client are made before timing starts and serve every iteration, so setting them up is
  // not measured and the connection can be reused. The loop is declared first and so outlives the
  // client.
  io::FdSelectManager loop;
  http::NativeHttpClient client(nullptr);
  const std::string u = url(file);
  for (auto _ : state) {
    std::unique_ptr<http::HttpRequest> req(client.createRequest("GET", u.c_str()));
    Done rec;
    req->start(&rec);
    while (!rec.done) loop.runOnce(1000);
    // The size is compared as well, so that a short body or an error page does not count as a fast
    // success.
    if (!rec.ok || req->getResponseBody()->size() != static_cast<int32_t>(expected)) {
      state.SkipWithError(rec.error.c_str());
      // SkipWithError only marks the run as failed; leaving the loop is up to this code.
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * expected));
}

struct CurlBody {
  std::string data;
};

// libcurl may call this several times for one body. Returning any count other than the one it
// passed would make it abort the transfer.
size_t collect(char* p, size_t size, size_t n, void* user) {
  static_cast<CurlBody*>(user)->data.append(p, size * n);
  return size * n;
}

void curlFetch(benchmark::State& state, const char* file, size_t expected) {
  if (!nginx().ready()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  // One handle serves all iterations, because libcurl keeps its open connections with the handle;
  // a new one each time would measure connecting too.
  CURL* curl = curl_easy_init();
  const std::string u = url(file);
  curl_easy_setopt(curl, CURLOPT_URL, u.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  // Keeps libcurl from taking a proxy out of the environment variables, which would put another
  // hop into the measurement.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // The same work as the native client: the body collected in memory.
  for (auto _ : state) {
    CurlBody body;
    body.data.reserve(expected);
    // Set again in each iteration, since the body it points to lives only that long.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // An HTTP error status still yields CURLE_OK here, so the size is what exposes an error page.
    if (curl_easy_perform(curl) != CURLE_OK || body.data.size() != expected) {
      state.SkipWithError("curl request failed");
      break;
    }
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * expected));
}

void BM_NativeHttp1K(benchmark::State& state) { nativeFetch(state, "1k.bin", 1024); }
void BM_CurlHttp1K(benchmark::State& state) { curlFetch(state, "1k.bin", 1024); }
void BM_NativeHttp10M(benchmark::State& state) { nativeFetch(state, "10m.bin", 10 << 20); }
void BM_CurlHttp10M(benchmark::State& state) { curlFetch(state, "10m.bin", 10 << 20); }

}  // namespace

BENCHMARK(BM_NativeHttp1K)->UseRealTime();
BENCHMARK(BM_CurlHttp1K)->UseRealTime();
BENCHMARK(BM_NativeHttp10M)->UseRealTime();
BENCHMARK(BM_CurlHttp10M)->UseRealTime();
// UseRealTime adds "/real_time" to the reported name, so these names must carry it to match.
QTM_BENCH_RATIO("BM_NativeHttp1K/real_time", "BM_CurlHttp1K/real_time");
QTM_BENCH_RATIO("BM_NativeHttp10M/real_time", "BM_CurlHttp10M/real_time");
