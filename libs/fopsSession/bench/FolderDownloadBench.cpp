// A folder of 10,000 files of 4 KiB downloaded through a real viewer
// session over TCP on loopback (the scripted RFB server relaying its
// extension messages to the file-operations server double, on its own
// thread), against cp -r of the same tree in the same run; and one file of
// 256 MiB the same way, against cp of it. Both measure wall time: the
// session's cost is round trips as much as CPU.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchRatio.h"
#include "FopsRelay.h"
#include "Sanitized.h"
#include "ScratchDir.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "fopsSession/CModuleFopsBase.h"
#include "io/IpResolver.h"
#include "os/AppInfo.h"
#include "plat/ConfigParameter.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"

namespace {

constexpr int kFiles = qtmbench::kSanitized ? 500 : 10000;
constexpr size_t kFileSize = 4096;
constexpr size_t kBigSize = (size_t(256) << 20) / (qtmbench::kSanitized ? 32 : 1);

// The source tree, made once for every benchmark of the run.
const std::string& sourceRoot() {
  static plattest::ScratchDir dir;
  static bool made = [] {
    const std::string tree = dir / "tree";
    mkdir(tree.c_str(), 0755);
    const std::string data(kFileSize, 'f');
    for (int i = 0; i < kFiles; i++) plattest::writeFile(tree + "/f" + std::to_string(i), data);
    std::string big(kBigSize, '\0');
    for (size_t i = 0; i < kBigSize; i++) big[i] = static_cast<char>(i * 131 + (i >> 9));
    plattest::writeFile(dir / "big.bin", big);
    return true;
  }();
  (void)made;
  return dir.path();
}

void removeTree(const std::string& path) {
  const std::string command = "rm -rf '" + path + "'";
  if (std::system(command.c_str()) != 0) std::abort();
}

struct Module : fops::CModuleFopsBase {
  using CModuleFopsBase::CModuleFopsBase;
  void stateChanged() override {}
  void serverReady() override { ready = true; }
  void sessionClosed(bool) override {}
  void jobFinished(const fops::Job& job, fops::JobStatus status,
                   const plat::Exception& error) override {
    if (status != fops::JobStatus::Completed) failed = true;
    finished++;
    CModuleFopsBase::jobFinished(job, status, error);
  }
  bool ready = false;
  bool failed = false;
  int finished = 0;
};

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

bool registerShareFiles(vwr::CSession& session) {
  session.config().newBoolParam("ShareFiles", "ftCommon_client_param_sharefiles", true);
  return true;
}

// A connected session whose server serves the source tree's folder.
struct Session {
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  vwr::CSession session{&owner, record()};
  vwrtest::TestSecurity security{session};
  vwrtest::RecordingModule connect{&session, "m", &trace};
  bool registered = registerShareFiles(session);
  Module module{&session};
  rfbtest::ScriptedRfbServer server{rfbtest::ScriptedRfbServer::Transport::Loopback};

  explicit Session(const std::string& root) {
    if (!*os::getAppName(true)) os::setAppName("qtmconnect");
    const int port = server.port();
    connect.connector = [port] { return vwrtest::loopbackConnector(port); };
    session.registerModule(&connect, true);
    session.registerModule(&module, true);
    session.setAutoReconnectAllowed(false);
    server.run([root](rfbtest::ScriptedRfbServer::Peer& peer) {
      fopstest::serveFops(peer, root, {"SFops"});
    });
    session.connect();
    if (!vwrtest::runUntil(loop, [this] { return connect.started == 1 && module.mgr(); }))
      throw std::runtime_error("the session did not start");
    module.mgr()->proto().setSession(true);
    if (!vwrtest::runUntil(loop, [this] { return module.ready; }))
      throw std::runtime_error("no ServerInit");
  }
  ~Session() {
    session.close(false, true);
    vwrtest::settle(loop);
    server.wait();
    session.registerModule(&module, false);
    session.registerModule(&connect, false);
    io::IpResolverMgr::resetInstance();
  }
};

// Downloads the remote path into a fresh local folder at each iteration,
// removing what arrived outside the timing.
void download(benchmark::State& state, const char* path, bool isFolder) {
  Session s(sourceRoot());
  plattest::ScratchDir local;
  for (auto _ : state) {
    const int before = s.module.finished;
    s.module.mgr()->download(local.path().c_str(), path, isFolder);
    if (!vwrtest::runUntil(
            s.loop, [&] { return s.module.finished > before; }, 600000) ||
        s.module.failed) {
      state.SkipWithError("the download failed");
      break;
    }
    state.PauseTiming();
    removeTree(local / path);
    state.ResumeTiming();
  }
}

void BM_FopsFolderDownload(benchmark::State& state) {
  download(state, "tree", true);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_FopsFolderDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// cp -r of a path of the source tree into a fresh local folder at each
// iteration, removing the copy outside the timing.
void copy(benchmark::State& state, const char* path) {
  plattest::ScratchDir local;
  const std::string command = "cp -r '" + sourceRoot() + "/" + path + "' '" + local.path() + "/'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cp failed");
      break;
    }
    state.PauseTiming();
    removeTree(local / path);
    state.ResumeTiming();
  }
}

void BM_CpTree(benchmark::State& state) {
  copy(state, "tree");
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_CpTree)->Unit(benchmark::kMillisecond)->UseRealTime();

QTM_BENCH_RATIO("BM_FopsFolderDownload/real_time", "BM_CpTree/real_time");

void BM_FopsFileDownload(benchmark::State& state) {
  download(state, "big.bin", false);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBigSize));
}
BENCHMARK(BM_FopsFileDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpFile(benchmark::State& state) {
  copy(state, "big.bin");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBigSize));
}
BENCHMARK(BM_CpFile)->Unit(benchmark::kMillisecond)->UseRealTime();

QTM_BENCH_RATIO("BM_FopsFileDownload/real_time", "BM_CpFile/real_time");

}  // namespace
