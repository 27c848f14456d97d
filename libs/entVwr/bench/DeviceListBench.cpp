// What a listing of the device list costs: the record view brought up to
// date from the record folder, the filters, the sort by name and a map per
// record (with 160 x 100 thumbnails decoded), over 1,000 and 5,000 records.
// Baselines in the same run: reading the same files, a memcpy of the
// pixels the thumbnails decode to, and an ICU sort of the names.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "ReadFiles.h"
#include "cmisc/Thumb.h"
#include "entVwr/AbModuleZitherServerRecList.h"
#include "entVwr/OrrinAbApp.h"
#include "io/FdManager.h"
#include "loc/Locales.h"
#include "loc/Localize.h"
#include "os/PersistentStore.h"
#include "rfb/ManagedPixelBuffer.h"
#include "zitherWrapper/EngineSeam.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace {

constexpr int32_t kThumbW = 160, kThumbH = 100;

// A picture that compresses as a desktop does: flat areas, a gradient band
// and some text-like noise.
plat::MBuf thumbnail(int seed) {
  rfb::ManagedPixelBuffer pb(cmisc::Thumb::nativeFormat(), rfb::Rect(0, 0, kThumbW, kThumbH));
  int32_t stride = 0;
  uint8_t* p = pb.getPixelsRW(pb.getRect(), &stride);
  uint32_t r = uint32_t(seed) * 2654435761u;
  for (int y = 0; y < kThumbH; y++)
    for (int x = 0; x < kThumbW; x++) {
      uint8_t* px = p + (size_t(y) * size_t(stride) + size_t(x)) * 4;
      r = r * 1103515245u + 12345u;
      const bool text = y > 60 && y < 80 && (r >> 16) % 3 == 0;
      px[0] = uint8_t(y < 20 ? 40 : text ? 0 : 200 + x / 8);
      px[1] = uint8_t(y < 20 ? 40 : text ? 0 : 180);
      px[2] = uint8_t(y < 20 ? 60 : text ? 0 : 120 + y);
      px[3] = 255;
    }
  return cmisc::Thumb::encode(pb);
}

// A record folder of n user records, with or without thumbnails.
struct Folder {
  std::string path;
  std::vector<std::string> names;
  Folder(int n, bool thumbs) {
    char tmpl[] = "/tmp/qtm-devlistbench-XXXXXX";
    path = mkdtemp(tmpl) ? tmpl : "";
    vwr::ServerRecStoreFile store(path.c_str(), "tolmar");
    std::vector<plat::MBuf> pictures;
    if (thumbs)
      for (int i = 0; i < 16; i++) pictures.push_back(thumbnail(i));
    for (int i = 0; i < n; i++) {
      vwr::ServerRec r;
      r.ensureUuid();
      r.setHost(("host" + std::to_string(i) + ".example.com::5900").c_str());
      names.push_back("Computer " + std::to_string((i * 7919) % n));
      r.setField("FriendlyName", names.back().c_str());
      r.setField("UserName", "$USER");
      r.setField("ConnTime", "2025-05-01T12:00:00Z");
      // A few pictures, as many desktops look alike.
      if (thumbs) r.setThumbnail(pictures[size_t(i % 16)]);
      store.save(r);
    }
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

Folder& folder(int n, bool thumbs) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Folder>> made;
  auto& f = made[{n, thumbs}];
  if (!f) f = std::make_unique<Folder>(n, thumbs);
  return *f;
}

// An engine that drops what it is sent: the bench calls the list itself.
struct NoEngine : ztw::BinaryMessenger {
  void send(const char*, const uint8_t*, size_t) override {}
  void setMessageHandler(const char*, ztw::MessageHandler) override {}
};

void initLocale() {
  static bool done = [] {
    loc::localeParam().setParam("en_US", plat::kPriorityPreference);
    loc::Localize::instance().init({});
    return true;
  }();
  (void)done;
}

void BM_ListServers(benchmark::State& state) {
  initLocale();
  Folder& f = folder(int(state.range(0)), state.range(1) != 0);
  io::FdSelectManager loop;
  NoEngine engine;
  ztw::ZitherWrapperImpl wrapper(&engine, nullptr);
  entVwr::AbModuleZitherServerRecList* list = nullptr;
  // The app's other files (saved passwords, labels) go to a scratch profile
  // of their own, never the user's.
  char tmpl[] = "/tmp/qtm-devlistbench-profile-XXXXXX";
  const std::string profile = mkdtemp(tmpl) ? tmpl : "";
  os::PersistentStoreFile files(profile.c_str());
  entVwr::AbApp::Options o;
  o.storeFolder = plat::String(f.path.c_str());
  o.labelFolder = plat::String((profile + "/LabelStore").c_str());
  o.passwordFiles = &files;
  o.makeModules = [&list](entVwr::AbApp* app) {
    list = std::make_unique<entVwr::AbModuleZitherServerRecList>(app).release();
  };
  entVwr::OrrinAbApp app(std::move(o));
  size_t count = 0;
  for (auto _ : state) count = list->listServers().getList().size();
  if (count != f.names.size()) state.SkipWithError("not every record was listed");
  std::error_code ec;
  std::filesystem::remove_all(profile, ec);
}

void BM_ReadRecordFiles(benchmark::State& state) {
  Folder& f = folder(int(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(qtmbench::readFolderFiles(f.path, false));
}

// The bytes the thumbnails of n records decode to, copied once.
void BM_MemcpyPixels(benchmark::State& state) {
  const size_t size = size_t(state.range(0)) * kThumbW * kThumbH * 4;
  std::vector<uint8_t> from(size, 1), to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
  }
}

void BM_IcuSortNames(benchmark::State& state) {
  Folder& f = folder(int(state.range(0)), false);
  UErrorCode status = U_ZERO_ERROR;
  UCollator* coll = ucol_open("en_US", &status);
  ucol_setAttribute(coll, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  for (auto _ : state) {
    std::vector<const std::string*> names;
    for (const std::string& n : f.names) names.push_back(&n);
    std::sort(names.begin(), names.end(), [&](const std::string* a, const std::string* b) {
      return ucol_strcollUTF8(coll, a->c_str(), int32_t(a->size()), b->c_str(), int32_t(b->size()),
                              &status) == UCOL_LESS;
    });
    benchmark::DoNotOptimize(names.data());
  }
  ucol_close(coll);
}

BENCHMARK(BM_ListServers)
    ->Args({1000, 0})
    ->Args({5000, 0})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecordFiles)
    ->Args({1000, 0})
    ->Args({5000, 0})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPixels)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuSortNames)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

QTM_BENCH_RATIO("BM_ListServers/1000/0", "BM_ReadRecordFiles/1000/0");
QTM_BENCH_RATIO("BM_ListServers/5000/0", "BM_ReadRecordFiles/5000/0");
QTM_BENCH_RATIO("BM_ListServers/1000/1", "BM_ReadRecordFiles/1000/1");
QTM_BENCH_RATIO("BM_ListServers/5000/1", "BM_ReadRecordFiles/5000/1");
QTM_BENCH_RATIO("BM_ListServers/1000/1", "BM_MemcpyPixels/1000");
QTM_BENCH_RATIO("BM_ListServers/5000/1", "BM_MemcpyPixels/5000");
QTM_BENCH_RATIO("BM_ListServers/1000/0", "BM_IcuSortNames/1000");
QTM_BENCH_RATIO("BM_ListServers/5000/0", "BM_IcuSortNames/5000");

}  // namespace
