// One reading of an offline team of 10,000 connection files in 100
// sub-folders, and a refresh that finds nothing changed (the reading and
// the comparison with the cache), against a plain loop that reads the same
// files in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "ReadFiles.h"
#include "ab/OfflineTeams.h"

namespace {

constexpr int kFolders = 100, kFilesEach = 100;

// Writes the files when built and deletes them when destroyed. Host numbers run on through the
// folders, so folder 3, file 7 gets host307, while the friendly names repeat in each folder.
struct Team {
  std::string path;
  Team() {
    char tmpl[] = "/tmp/qtm-offlinebench-XXXXXX";
    path = mkdtemp(tmpl) ? tmpl : "";
    for (int d = 0; d < kFolders; d++) {
      const std::string sub = path + "/group " + std::to_string(d);
      mkdir(sub.c_str(), 0755);
      for (int i = 0; i < kFilesEach; i++) {
        const std::string text = "Host=host" + std::to_string(d * kFilesEach + i) +
                                 ".example.com::5900\nFriendlyName=Computer " + std::to_string(i) +
                                 "\nUserName=$USER\nEncryption=AlwaysMaximum\n";
        const std::string file = sub + "/computer " + std::to_string(i) + ".tolmar";
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A file that cannot be opened is passed over here; the record count in BM_OfflineTeamLoad
        // shows the loss.
        if (fd >= 0) {
          (void)!write(fd, text.data(), text.size());
          close(fd);
        }
      }
    }
  }
  ~Team() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Built at the first call and shared by the benchmarks, which call it before their timed loops;
// deleted when the process ends.
Team& team() {
  static Team t;
  return t;
}

void BM_ReadTeamFiles(benchmark::State& state) {
  Team& t = team();
  for (auto _ : state) benchmark::DoNotOptimize(qtmbench::readFolderFiles(t.path, true));
}

void BM_OfflineTeamLoad(benchmark::State& state) {
  Team& t = team();
  size_t records = 0;
  for (auto _ : state) records = ab::OfflineTeams::loadFolders(t.path.c_str())[0].records.size();
  // Checked after the loop, outside the measured time: all 100 * 100 records must be in the first
  // folder returned.
  if (records != size_t(kFolders * kFilesEach)) state.SkipWithError("files were left out");
}

// What the timer's refresh costs when nothing changed.
void BM_OfflineTeamRefresh(benchmark::State& state) {
  Team& t = team();
  // Loaded outside the timed loop, so each pass times one load and one comparison.
  ab::OfflineFolders cache = ab::OfflineTeams::loadFolders(t.path.c_str());
  bool same = false;
  for (auto _ : state) {
    ab::OfflineFolders fresh = ab::OfflineTeams::loadFolders(t.path.c_str());
    same = fresh.size() == cache.size() && fresh[0] == cache[0];
  }
  // A comparison that meets a difference may stop early, which would make the figure too low.
  if (!same) state.SkipWithError("an unchanged folder compared as changed");
}

BENCHMARK(BM_ReadTeamFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineTeamLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineTeamRefresh)->Unit(benchmark::kMillisecond);

// The strings repeat the function names registered above, so a renamed benchmark needs its string
// changed too.
QTM_BENCH_RATIO("BM_OfflineTeamLoad", "BM_ReadTeamFiles");
QTM_BENCH_RATIO("BM_OfflineTeamRefresh", "BM_ReadTeamFiles");

}  // namespace
