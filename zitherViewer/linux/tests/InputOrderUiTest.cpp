// Keys and clicks reach the page in the order they were made, on a slow
// machine too: qtmconnect and its web process share one CPU with two busy
// loops, text is typed into one field of the controls page and the other
// field is clicked at once (or clicked and typed into at once), and every
// value must land whole in the field it was typed into.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "UiSession.h"

namespace {

constexpr const char* kFields[2] = {"friendlyNameTextField", "userNameTextField"};
constexpr int kRounds = 20;

// The last CPU this test may run on: the one the program is crowded onto.
int crowdedCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int cpu = CPU_SETSIZE - 1; cpu > 0; cpu--)
    if (CPU_ISSET(cpu, &set)) return cpu;
  return 0;
}

// The process and every process under it (the web and network processes
// and their sandboxes).
std::vector<pid_t> processTree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      char state = 0;
      pid_t parent = 0;
      if (pid > 0 && uitest::procState(pid, state, parent)) children.emplace(parent, pid);
    }
    closedir(proc);
  }
  std::vector<pid_t> tree = {root};
  for (size_t i = 0; i < tree.size(); i++) {
    auto range = children.equal_range(tree[i]);
    for (auto it = range.first; it != range.second; ++it) tree.push_back(it->second);
  }
  return tree;
}

// Every thread of the process's tree on one CPU, beside two busy loops of
// its own there: a slow, busy machine, as a user's may be. The loops stop
// and the threads may run anywhere again at the end.
class Crowded {
 public:
  Crowded(pid_t app, int cpu) : tree_(processTree(app)) {
    CPU_ZERO(&one_);
    CPU_SET(cpu, &one_);
    CPU_ZERO(&all_);
    sched_getaffinity(0, sizeof all_, &all_);
    for (int i = 0; i < 2; i++) {
      const pid_t loop = uitest::spawn({"sh", "-c", "while :; do :; done"}, {});
      if (loop > 0 && sched_setaffinity(loop, sizeof one_, &one_) == 0) loops_.push_back(loop);
    }
    threads_ = setThreads(one_);
  }
  ~Crowded() {
    for (pid_t loop : loops_) uitest::stopProcess(loop, 1000);
    setThreads(all_);
  }
  Crowded(const Crowded&) = delete;
  Crowded& operator=(const Crowded&) = delete;

  bool ok() const { return loops_.size() == 2 && threads_ > 0; }
  int threads() const { return threads_; }
  size_t processes() const { return tree_.size(); }

 private:
  int setThreads(const cpu_set_t& set) {
    int count = 0;
    for (pid_t pid : tree_) {
      const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
      DIR* dir = opendir(tasks.c_str());
      if (!dir) continue;
      while (dirent* entry = readdir(dir)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid > 0 && sched_setaffinity(tid, sizeof set, &set) == 0) count++;
      }
      closedir(dir);
    }
    return count;
  }

  std::vector<pid_t> tree_;
  std::vector<pid_t> loops_;
  cpu_set_t one_, all_;
  int threads_ = 0;
};

// What the keyed field holds.
std::string fieldText(uitest::AppRun& app, const std::string& key) {
  const std::string state = app.linkCommand("state " + key);
  const size_t at = state.find("\ntext ");
  if (at == std::string::npos) return "(no text: " + state + ")";
  return state.substr(at + 6, state.find('\n', at + 1) - at - 6);
}

// The value typed in a round: long enough that a slow page is still taking
// its keys when the click comes.
std::string valueOf(int round) {
  char text[64];
  std::snprintf(text, sizeof text, "round%02d-socks.example:%d", round, 1080 + round);
  return text;
}

// The controls page on its own display, its fields' press points found
// before the machine is made slow.
struct OrderRun {
  uitest::XServer x{true};
  uitest::AppRun app{x, {true, {"_TestPage=controls"}}};
  unsigned long window = 0;
  int px[2] = {0, 0}, py[2] = {0, 0};

  bool start() {
    if (!x.ok()) return false;
    window = app.waitForWindow(60000);
    if (!window) return false;
    for (int i = 0; i < 2; i++)
      if (!uitest::pressPoint(app, kFields[i], px[i], py[i], 60000)) return false;
    return true;
  }
  // xdotool's words for a click on field i.
  std::string click(int i) const {
    return "mousemove --window " + std::to_string(window) + " " + std::to_string(px[i]) + " " +
           std::to_string(py[i]) + " click 1";
  }
  // Waits until every character typed into field `into` has arrived in one
  // of the two fields: the value there whole, or the other field changed.
  bool waitArrived(int into, const std::string& value, const std::string& otherBefore) {
    const bool arrived = uitest::waitUntil(
        [&] {
          return fieldText(app, kFields[into]) == value ||
                 fieldText(app, kFields[1 - into]) != otherBefore;
        },
        60000);
    if (!arrived)
      uitest::progress("waited in vain for \"%s\" to arrive in %s (it holds \"%s\")", value.c_str(),
                       kFields[into], fieldText(app, kFields[into]).c_str());
    return arrived;
  }
};

TEST(InputOrder, TypedTextStaysInItsFieldWhenTheNextIsClickedAtOnce) {
  OrderRun run;
  ASSERT_TRUE(run.start()) << run.app.log();
  Crowded crowded(run.app.pid(), crowdedCpu());
  ASSERT_TRUE(crowded.ok()) << "could not crowd the program onto one CPU";
  uitest::progress("%d threads of %zu processes share CPU %d with two busy loops",
                   crowded.threads(), crowded.processes(), crowdedCpu());
  int whole = 0;
  for (int round = 0; round < kRounds; round++) {
    const int into = round % 2, next = 1 - into;
    const std::string value = valueOf(round);
    uitest::progress("round %d: \"%s\" into %s, then a click on %s", round, value.c_str(),
                     kFields[into], kFields[next]);
    // The field is clicked and its text selected as a user does: the typing
    // starts once the field has the keyboard.
    ASSERT_TRUE(uitest::clickThenType(run.app, run.x, kFields[into], "key ctrl+a"));
    const std::string otherBefore = fieldText(run.app, kFields[next]);
    // xdotool's typing takes every word after it: the click is a second
    // run, right after the last key.
    ASSERT_EQ(
        uitest::runProgram(
            {"sh", "-c", "xdotool type --delay 40 '" + value + "' && xdotool " + run.click(next)},
            {"DISPLAY=" + run.x.display()}),
        0);
    ASSERT_TRUE(run.waitArrived(into, value, otherBefore));
    const std::string got = fieldText(run.app, kFields[into]);
    const std::string other = fieldText(run.app, kFields[next]);
    EXPECT_EQ(got, value) << "round " << round;
    EXPECT_EQ(other, otherBefore) << "round " << round << ": keys typed before the click";
    if (got == value && other == otherBefore) whole++;
  }
  uitest::progress("%d of %d values whole", whole, kRounds);
}

TEST(InputOrder, AFieldClickedGetsTheTextTypedRightAfterTheClick) {
  OrderRun run;
  ASSERT_TRUE(run.start()) << run.app.log();
  Crowded crowded(run.app.pid(), crowdedCpu());
  ASSERT_TRUE(crowded.ok()) << "could not crowd the program onto one CPU";
  int whole = 0;
  for (int round = 0; round < kRounds; round++) {
    const int into = round % 2, other = 1 - into;
    const std::string value = valueOf(round);
    uitest::progress("round %d: a click on %s, then \"%s\" at once", round, kFields[into],
                     value.c_str());
    // The other field has the keyboard: what overtakes the click goes there.
    ASSERT_TRUE(uitest::clickThenType(run.app, run.x, kFields[other], ""));
    const std::string otherBefore = fieldText(run.app, kFields[other]);
    ASSERT_TRUE(
        uitest::xdotool(run.x, run.click(into) + " key ctrl+a type --delay 40 '" + value + "'"));
    ASSERT_TRUE(run.waitArrived(into, value, otherBefore));
    const std::string got = fieldText(run.app, kFields[into]);
    const std::string left = fieldText(run.app, kFields[other]);
    EXPECT_EQ(got, value) << "round " << round;
    EXPECT_EQ(left, otherBefore) << "round " << round << ": keys typed after the click";
    if (got == value && left == otherBefore) whole++;
  }
  uitest::progress("%d of %d values whole", whole, kRounds);
}

}  // namespace
