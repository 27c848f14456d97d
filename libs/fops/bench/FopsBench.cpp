// Decoding a list of 10^6 entries fed in 64 KiB portions, against memcpy of
// the same bytes; a listing of 50 000 folders taken into a pane's folder
// tree and then again, against copying the listing as often; listing a folder of 100 000 files and
// 10 000 folders with sorting, against find piped to sort; the size of that tree against du -sb.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "PieceStream.h"
#include "Sanitized.h"
#include "fops/DirEntry.h"
#include "fops/DirTree.h"
#include "fops/LocalEntry.h"
#include "plat/File.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"

namespace {

// The sanitizer build only keeps the benchmarks working (one short run in
// CI): it works on a hundredth of the data, sparing CI 110 000 files.
constexpr int kScale = qtmbench::kSanitized ? 100 : 1;
constexpr int kEntries = 1000000 / kScale;
constexpr int kFiles = 100000 / kScale;
constexpr int kFolders = 10000 / kScale;

const std::vector<uint8_t>& entryList() {
  static std::vector<uint8_t> bytes = [] {
    rdr::MemOutStream out(64 << 20);
    out.writeU32(kEntries);
    char name[32];
    for (int i = 0; i < kEntries; i++) {
      std::snprintf(name, sizeof name, "file-%07d.dat", i);
      fops::DirEntry e(name, i % 10 == 0 ? fops::DirEntry::Directory : 0);
      e.size = static_cast<uint64_t>(i) * 1000;
      e.created = e.accessed = e.modified = 133000000000000000 + i;
      e.osAttrs.push_back(fops::makeUnixAttr(0100644));
      e.write(out);
    }
    return std::vector<uint8_t>(out.data(), out.data() + out.length());
  }();
  return bytes;
}

void BM_DecodeEntries(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = entryList();
  for (auto _ : state) {
    qtmbench::PieceStream in(bytes, 65536);
    std::vector<fops::DirEntry> list;
    fops::DirEntry::ListProgress progress;
    for (;;) {
      try {
        fops::DirEntry::readList(list, in, progress);
        break;
      } catch (const rdr::BlockException&) {
      }
    }
    if (list.size() != kEntries) state.SkipWithError("list incomplete");
    benchmark::DoNotOptimize(list.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

void BM_MemcpyEntries(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = entryList();
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

constexpr int kListedFolders = 50000 / kScale;

const std::vector<fops::DirEntry>& folderListing() {
  static const std::vector<fops::DirEntry> list = [] {
    std::vector<fops::DirEntry> out;
    char name[32];
    for (int i = 0; i < kListedFolders; i++) {
      std::snprintf(name, sizeof name, "Folder %d", i);
      out.emplace_back(name, fops::DirEntry::Directory);
    }
    return out;
  }();
  return list;
}

struct NoActions : fops::DirActions {
  void getRoot() override {}
  void dirScan(const char*, bool, bool) override {}
  void createFolder(const char*, const char*) override {}
  void deleteFileOrFolder(const char*) override {}
  void renameFileOrFolder(const char*, const char*) override {}
};

struct QuietPane : fops::DirTreeFromScan::Callback {
  void rootChanged() override {}
  void folderUpdated(const char*, fops::DirTree::Node&) override {}
  void entriesChanged(const char*, std::vector<fops::DirEntry>&) override {}
  void scanFailed(const plat::Exception&) override {}
  bool showHidden() override { return false; }
};

// The first listing of the folder and a second that finds every subfolder
// already in the tree.
void BM_DirTreeFolders(benchmark::State& state) {
  NoActions actions;
  QuietPane pane;
  for (auto _ : state) {
    fops::DirTreeFromScan tree(&pane, &actions);
    for (int round = 0; round < 2; round++) {
      std::vector<fops::DirEntry> entries = folderListing();
      tree.scan("big");
      tree.dirScanResult(entries, plat::Exception());
    }
    if (tree.find("big", false)->children.size() != size_t(kListedFolders))
      state.SkipWithError("folders missing");
  }
}

// The copies the tree's side makes of the listing anyway: the one handed in
// and the one of the shown entries, for both listings.
void BM_CopyFolderListing(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < 4; i++) {
      std::vector<fops::DirEntry> copy = folderListing();
      benchmark::DoNotOptimize(copy.data());
    }
  }
}

// A folder of kFiles files of a few bytes and kFolders folders holding one
// file each, made once and removed at exit.
struct Tree {
  std::string path;
  Tree() {
    char tmpl[] = "/tmp/qtm-fops-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    path = tmpl;
    char name[64];
    static const char content[100] = {};
    for (int i = 0; i < kFiles; i++) {
      std::snprintf(name, sizeof name, "%s/file %d.txt", path.c_str(), i);
      int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, content, static_cast<size_t>(i % 100)) < 0) std::abort();
      close(fd);
    }
    for (int i = 0; i < kFolders; i++) {
      std::snprintf(name, sizeof name, "%s/Folder %d", path.c_str(), i);
      if (mkdir(name, 0755) != 0) std::abort();
      std::strcat(name, "/inner");
      int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, "12345", 5) < 0) std::abort();
      close(fd);
    }
  }
  ~Tree() { plat::rmDirNoThrow(path.c_str(), true); }
};

const Tree& tree() {
  static Tree t;
  return t;
}

// Runs a shell command and reads its whole output; answers the bytes read.
size_t runCommand(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return 0;
  static char buf[1 << 16];
  size_t total = 0;
  while (size_t n = fread(buf, 1, sizeof buf, p)) total += n;
  pclose(p);
  return total;
}

void BM_ListDirSorted(benchmark::State& state) {
  const std::string& path = tree().path;
  for (auto _ : state) {
    std::vector<fops::DirEntry> entries = fops::listDir(path.c_str(), true, true);
    fops::sortEntries(entries);
    if (entries.size() != kFiles + kFolders) state.SkipWithError("listing incomplete");
    benchmark::DoNotOptimize(entries.data());
  }
}

// The listing alone, to tell its share from the sorting's.
void BM_ListDir(benchmark::State& state) {
  const std::string& path = tree().path;
  for (auto _ : state) benchmark::DoNotOptimize(fops::listDir(path.c_str(), true, true).size());
}

void BM_FindSort(benchmark::State& state) {
  const std::string command =
      "find '" + tree().path +
      "' -mindepth 1 -maxdepth 1 -printf '%y %s %C@ %A@ %T@ %m %f\\n' | sort";
  for (auto _ : state) benchmark::DoNotOptimize(runCommand(command));
}

void BM_DirSize(benchmark::State& state) {
  const std::string& path = tree().path;
  for (auto _ : state) benchmark::DoNotOptimize(fops::dirSize(path.c_str()));
}

void BM_DuSb(benchmark::State& state) {
  const std::string command = "du -sb '" + tree().path + "'";
  for (auto _ : state) benchmark::DoNotOptimize(runCommand(command));
}

}  // namespace

BENCHMARK(BM_DecodeEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyEntries)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_DecodeEntries", "BM_MemcpyEntries");
BENCHMARK(BM_DirTreeFolders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFolderListing)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_DirTreeFolders", "BM_CopyFolderListing");
// The baselines run in child processes: both sides are timed on the clock.
BENCHMARK(BM_ListDirSorted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindSort)->Unit(benchmark::kMillisecond)->UseRealTime();
QTM_BENCH_RATIO("BM_ListDirSorted/real_time", "BM_FindSort/real_time");
BENCHMARK(BM_DirSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuSb)->Unit(benchmark::kMillisecond)->UseRealTime();
QTM_BENCH_RATIO("BM_DirSize/real_time", "BM_DuSb/real_time");
