// Opening a large folder in the file manager of a real session window:
// qtmconnect under Xvfb against the scripted RFB server, whose file
// operations double serves a folder of 100,000 empty files. Each iteration
// goes up and back into the folder; its manual time runs from the double
// click to the folder's first row shown, which the page builds from the
// whole listing at once, less the time the double spent answering (its
// listing is the server's cost, and the unoptimised test support code's). The
// "with_server_ms" counter keeps the whole time. The baseline is a folder of
// 1,000 in the same run.
// The web processes' resident memory with the folder shown, less that with
// its parent shown, is the "added_mb" counter.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatio.h"
#include "FopsTestServer.h"
#include "Processes.h"
#include "Sanitized.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "plat/Exception.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Clock = std::chrono::steady_clock;

bool waitUntil(const std::function<bool()>& done, int limitMs, int stepMs = 5) {
  for (auto end = Clock::now() + std::chrono::milliseconds(limitMs); !done();) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
  return true;
}

// The resident kB of every WebKit web process on the machine's process
// table that descends from pid.
long webRssKb(pid_t pid) {
  long total = 0;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    const pid_t p = std::atoi(e->d_name);
    if (p <= 0) continue;
    if (uitest::procFile(p, "comm").rfind("WebKitWebProces", 0) != 0) continue;
    pid_t up = p;
    char state = 0;
    for (int depth = 0; depth < 8 && up > 1 && up != pid; depth++)
      if (!uitest::procState(up, state, up)) break;
    if (up != pid) continue;
    const std::string status = uitest::procFile(p, "status");
    const size_t at = status.find("VmRSS:");
    if (at != std::string::npos) total += std::atol(status.c_str() + at + 6);
  }
  closedir(d);
  return total;
}

// A session whose server holds big/ with count empty files.
class FolderPage {
 public:
  explicit FolderPage(int count) : x_(true, "1280x900x24") {
    if (!x_.ok()) return;
    const std::string root = remote_.path();
    std::system(("mkdir -p '" + root + "/big'").c_str());
    for (int n = 0; n < count; n++) {
      char name[16];
      std::snprintf(name, sizeof name, "/f%06d", n);
      if (FILE* f = std::fopen((root + "/big" + name).c_str(), "wb")) std::fclose(f);
    }
    server_.run([this, root](ScriptedRfbServer::Peer& peer) {
      fopstest::FopsTestServer fops(root);
      vwrtest::serveHandshake(peer, 4, 1, nullptr, {"SFops"});
      rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
      try {
        for (;;) {
          rfbtest::ClientRecord r = peer.readClientMessage();
          if (r.type == 0) pf = r.pf;
          // Non-incremental requests too: the viewer probes a silent server.
          if (r.type == 3 && (!shown_ || !r.incremental)) {
            std::vector<uint8_t> grey(size_t(320) * 240 * (pf.bpp / 8), 0x70);
            peer.rawUpdate({{rfb::Rect(0, 0, 320, 240), grey}});
            shown_ = true;
          }
          if (r.type != 18 || r.text != "SFops") continue;
          const auto t0 = Clock::now();
          fops.receive(std::string(r.data.begin(), r.data.end()));
          std::vector<std::string> out = fops.take();
          serverNs_ +=
              std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
          for (const std::string& m : out)
            peer.extensionMsg("CFops", std::vector<uint8_t>(m.begin(), m.end()));
        }
      } catch (const plat::Exception&) {
        // The viewer went away.
      }
    });
    app_ = std::make_unique<uitest::AppRun>(
        x_, uitest::AppOptions{
                true, {"127.0.0.1::" + std::to_string(server_.port()), "WarnUnencrypted=0"}, {}});
    if (!waitUntil([&] { return shown_.load(); }, 60000, 50) || app_->waitForWindow() == 0) return;
    if (app_->linkCommand("click toolbarFileManagerButton") != "1\n\n") return;
    ready_ = waitUntil([&] { return label("fileManagerRemoteName0") == "big"; }, 60000, 50);
  }
  ~FolderPage() {
    if (app_) app_->stop();
    server_.wait();
  }
  bool ready() const { return ready_; }
  std::string log() const { return app_ ? app_->log() : ""; }
  long rssKb() const { return app_ ? webRssKb(app_->pid()) : 0; }

  std::string label(const std::string& key) {
    const std::string st = app_->linkCommand("state " + key);
    const size_t at = st.find("\nlabel ");
    if (at == std::string::npos) return "";
    return st.substr(at + 7, st.find('\n', at + 7) - at - 7);
  }
  // Into big/ from its parent: the seconds to its first row less the
  // server's share, or < 0; whole gets the seconds with it.
  double open(double& whole) {
    const auto t0 = Clock::now();
    const int64_t server0 = serverNs_.load();
    if (app_->linkCommand("dblclick fileManagerRemoteEntry0") != "1\n\n") return -1;
    if (!waitUntil([&] { return label("fileManagerRemoteName0") == "f000000"; }, 120000)) return -1;
    whole = std::chrono::duration<double>(Clock::now() - t0).count();
    return whole - double(serverNs_.load() - server0) / 1e9;
  }
  bool up() {
    return app_->linkCommand("click fileManagerRemoteUp") == "1\n\n" &&
           waitUntil([&] { return label("fileManagerRemoteName0") == "big"; }, 120000, 20);
  }

 private:
  uitest::XServer x_;
  uitest::TempDir remote_;
  ScriptedRfbServer server_{ScriptedRfbServer::Transport::Loopback, 600000};
  std::atomic<bool> shown_{false};
  std::atomic<int64_t> serverNs_{0};  // the double's time answering
  std::unique_ptr<uitest::AppRun> app_;
  bool ready_ = false;
};

void openFolder(benchmark::State& state, int count) {
  FolderPage page(count);
  if (!page.ready()) {
    state.SkipWithError("the file manager did not list the server's folder");
    std::fprintf(stderr, "%s\n", page.log().c_str());
    return;
  }
  // One opening untimed: the page's first build of the code is over.
  double whole = 0;
  if (page.open(whole) < 0 || !page.up()) {
    state.SkipWithError("the folder did not open");
    return;
  }
  long added = 0;
  double wholeSum = 0;
  for (auto _ : state) {
    const long before = page.rssKb();
    const double s = page.open(whole);
    wholeSum += whole;
    if (s < 0) {
      state.SkipWithError("the folder did not open");
      return;
    }
    state.SetIterationTime(s);
    added = std::max(added, page.rssKb() - before);
    if (!page.up()) {
      state.SkipWithError("the parent did not list again");
      return;
    }
  }
  state.counters["added_mb"] = double(added) / 1024.0;
  state.counters["with_server_ms"] = 1000 * wholeSum / double(state.iterations());
  state.counters["entries"] = count;
}

void BM_FileManagerOpen100000(benchmark::State& state) { openFolder(state, 100000); }
void BM_FileManagerOpen1000(benchmark::State& state) { openFolder(state, 1000); }

// Five openings of each. CTest's run in the sanitizer build only keeps the
// code working, with one; QTM_BENCH_FULL=1 asks for the full run there,
// whose names the goals table reads.
const int kIterations = !qtmbench::kSanitized || std::getenv("QTM_BENCH_FULL") != nullptr ? 5 : 1;
BENCHMARK(BM_FileManagerOpen1000)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileManagerOpen100000)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_FileManagerOpen100000/iterations:5/manual_time",
                "BM_FileManagerOpen1000/iterations:5/manual_time");

}  // namespace
