// One keystroke of the top-bar search through a real web view's messenger:
// the page sends "search" and then "listServersBySearchQuery" on the search
// channel, as the search field does, and waits for the list. The address
// book behind it holds 10,000 records. The baseline is a call of no method
// on the same channel in the same run: the page, the messenger and the
// channel's decoding, with no work behind them. Each iteration is begun by
// the native side and ends when the page says it has the answer, so both
// pay the same start and end.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "EngineWindow.h"
#include "StartApp.h"
#include "UiSession.h"
#include "entVwr/AbModuleZitherServerRecList.h"
#include "entVwr/OrrinAbApp.h"
#include "io/IoRunLoopManager.h"
#include "loc/Locales.h"
#include "loc/Localize.h"
#include "os/PersistentStore.h"
#include "rdr/MemOutStream.h"
#include "vwr/ServerRecStore.h"
#include "zitherWrapper/ChannelMessages.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace {

constexpr int kRecords = 10000;
// A keystroke is meant to take less than this.
constexpr double kAimMs = 50;

class Owner : public host::EngineWindow::Owner {
 public:
  void closeRequested(host::EngineWindow&) override {}
};

std::string scratchFolder(const char* what) {
  std::string tmpl = std::string("/tmp/qtm-searchbench-") + what + "-XXXXXX";
  return mkdtemp(tmpl.data()) ? tmpl : "";
}

std::vector<uint8_t> encodeCall(const char* method, const ztw::DataTypesVariant& args) {
  rdr::MemOutStream out;
  ztw::writeMethodCall(out, plat::String(method), args);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

std::string jsBytes(const std::vector<uint8_t>& bytes) {
  std::string s = "new Uint8Array([";
  for (size_t i = 0; i < bytes.size(); i++) s += (i ? "," : "") + std::to_string(bytes[i]);
  return s + "])";
}

// A method with no handler on the search channel, answered empty.
std::string emptyCall() {
  return "qtmBench.key(null," + jsBytes(encodeCall("benchEmpty", ztw::DataTypesVariant())) + ")";
}

// The app page in a window, the address book with its device-list module
// over kRecords records named "Computer 0" to "Computer 9999", and a
// function in the page that sends one keystroke's calls.
struct Page {
  uitest::XServer x{false};
  Owner owner;
  std::string store, profile;
  std::unique_ptr<io::IoRunLoopManager> loop;
  std::unique_ptr<host::EngineWindow> window;
  std::unique_ptr<ztw::ZitherWrapperImpl> wrapper;
  std::unique_ptr<host::StartApp> startApp;
  std::unique_ptr<os::PersistentStoreFile> files;
  std::unique_ptr<entVwr::OrrinAbApp> app;
  bool ready = false;
  bool answered = false;
  size_t answerSize = 0;

  Page() : store(scratchFolder("store")), profile(scratchFolder("profile")) {
    if (!x.ok() || store.empty() || profile.empty()) return;
    loc::localeParam().setParam("en_US", plat::kPriorityPreference);
    loc::Localize::instance().init({});
    {
      vwr::ServerRecStoreFile records(store.c_str(), "tolmar");
      for (int i = 0; i < kRecords; i++) {
        vwr::ServerRec r;
        r.ensureUuid();
        r.setHost(("host" + std::to_string(i) + ".example.com::5900").c_str());
        r.setField("FriendlyName", ("Computer " + std::to_string(i)).c_str());
        records.save(r);
      }
    }
    x.useInThisProcess();
    if (!gtk_init_check(nullptr, nullptr)) return;
    // The address book's timers run on the GTK loop, as in qtmconnect.
    loop = std::make_unique<io::IoRunLoopManager>();
    window = std::make_unique<host::EngineWindow>(owner, 0, 320, 200);
    wrapper =
        std::make_unique<ztw::ZitherWrapperImpl>(&window->messenger(), &window->textureRegistry());
    startApp = std::make_unique<host::StartApp>(nullptr);
    files = std::make_unique<os::PersistentStoreFile>(profile.c_str());
    entVwr::AbApp::Options o;
    o.storeFolder = plat::String(store.c_str());
    o.labelFolder = plat::String((profile + "/LabelStore").c_str());
    o.passwordFiles = files.get();
    o.makeModules = [](entVwr::AbApp* a) {
      // The module registers itself with the app, which owns it.
      (void)std::make_unique<entVwr::AbModuleZitherServerRecList>(a).release();
    };
    app = std::make_unique<entVwr::OrrinAbApp>(std::move(o));
    window->run({plat::String("isAb")});
    if (!uitest::iterateUntil([this] { return startApp->started(); })) return;
    window->messenger().setMessageHandler(
        "bench/answered", [this](const uint8_t* data, size_t size, const ztw::MessageReply& r) {
          answerSize = size >= 4 ? size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 |
                                       size_t(data[3]) << 24
                                 : 0;
          answered = true;
          r(nullptr, 0);
        });
    const std::string channel = entVwr::AbModuleZitherServerRecList::kSearchChannel;
    // bench.key(search, list): "search" is not waited for, as the search
    // field does not wait for it; the list is. A null list is the
    // baseline's single call.
    const std::string install =
        "window.qtmBench = { key: async (search, list) => {"
        "  const m = qtmMessenger;"
        "  if (search) m.send('" +
        channel +
        "', search);"
        "  const r = await m.send('" +
        channel +
        "', list);"
        "  const n = r ? r.length : 0;"
        "  m.send('bench/answered', new Uint8Array([n & 255, (n >> 8) & 255, (n >> 16) & 255, "
        "n >>> 24]));"
        "} };";
    webkit_web_view_evaluate_javascript(window->view(), install.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    ready = run(emptyCall());
  }
  ~Page() {
    app.reset();
    files.reset();
    startApp.reset();
    if (wrapper) wrapper->removeWindow(0);
    wrapper.reset();
    window.reset();
    loop.reset();
    std::error_code ec;
    if (!store.empty()) std::filesystem::remove_all(store, ec);
    if (!profile.empty()) std::filesystem::remove_all(profile, ec);
  }

  // Sends the script and runs the loop until the page has its answer.
  bool run(const std::string& script) {
    answered = false;
    webkit_web_view_evaluate_javascript(window->view(), script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return uitest::iterateUntil([this] { return answered; }, 30000);
  }
};

Page& page() {
  static Page p;
  return p;
}

void calls(benchmark::State& state, const std::string& script, size_t leastAnswer) {
  Page& p = page();
  if (!p.ready) {
    state.SkipWithError("the page did not load or answer");
    return;
  }
  // One untimed: the page compiles the call once.
  if (!p.run(script)) {
    state.SkipWithError("the page had no answer");
    return;
  }
  for (auto _ : state)
    if (!p.run(script)) {
      state.SkipWithError("the page had no answer");
      return;
    }
  if (p.answerSize < leastAnswer) {
    state.SkipWithError("the list came back shorter than its matches");
    return;
  }
  state.counters["answer_bytes"] = double(p.answerSize);
}

// A keystroke of the search field with this text: the search, then the list.
std::string keystroke(const char* text) {
  const ztw::DataTypesVariant search{plat::String(text)};
  ztw::DataTypesVariant::List args;
  args.emplace_back(plat::String(text));
  return "qtmBench.key(" + jsBytes(encodeCall("search", search)) + "," +
         jsBytes(encodeCall("listServersBySearchQuery", ztw::DataTypesVariant(std::move(args)))) +
         ")";
}

// The first letter matches every record: the longest answer a keystroke can
// bring.
void BM_SearchKeystrokeAll(benchmark::State& state) {
  calls(state, keystroke("c"), size_t(kRecords) * 64);
}
// "puter 42" is no whole name: it matches 111 records (42, 420-429,
// 4200-4299).
void BM_SearchKeystrokeSome(benchmark::State& state) {
  calls(state, keystroke("puter 42"), 111 * 64);
}
// A whole name: the one record that bears it.
void BM_SearchKeystrokeOne(benchmark::State& state) {
  calls(state, keystroke("computer 4242"), 64);
}
// Baseline: a method with no handler on the same channel, answered empty.
void BM_SearchChannelEmptyCall(benchmark::State& state) { calls(state, emptyCall(), 0); }
// Not a measurement: the aim, a keystroke's time, for the goals table's
// ratios (50 ms over a keystroke's time).
void BM_KeystrokeAim(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kAimMs / 1000);
}

BENCHMARK(BM_SearchKeystrokeAll)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystrokeSome)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystrokeOne)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchChannelEmptyCall)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeAim)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_SearchKeystrokeAll/real_time", "BM_SearchChannelEmptyCall/real_time");
QTM_BENCH_RATIO("BM_SearchKeystrokeSome/real_time", "BM_SearchChannelEmptyCall/real_time");
QTM_BENCH_RATIO("BM_SearchKeystrokeOne/real_time", "BM_SearchChannelEmptyCall/real_time");
QTM_BENCH_RATIO("BM_SearchKeystrokeAll/real_time", "BM_KeystrokeAim/iterations:1/manual_time");
QTM_BENCH_RATIO("BM_SearchKeystrokeSome/real_time", "BM_KeystrokeAim/iterations:1/manual_time");
QTM_BENCH_RATIO("BM_SearchKeystrokeOne/real_time", "BM_KeystrokeAim/iterations:1/manual_time");

}  // namespace
