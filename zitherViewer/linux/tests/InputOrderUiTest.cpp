// Keys and clicks reach the page in the order they were made, on a slow
// machine too: qtmconnect and its web process share one CPU with two busy
// loops, text is typed into one field of the controls page and the other
// field is clicked at once (or clicked and typed into at once), and every
// value must land whole in the field it was typed into. The same in a
// session window: a scripted server records the order of the keys and the
// clicks it gets. And the input queue of one window, against a page whose
// answers the test gives.
#include <dirent.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "InputOrder.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "plat/Exception.h"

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
// its own there: a slow, busy machine, as a user's may be. With a slow page
// the web process runs at the least priority there: a page busy with other
// work. The loops stop and the threads run as before at the end.
class Crowded {
 public:
  Crowded(pid_t app, int cpu, bool slowPage = false) : tree_(processTree(app)) {
    CPU_ZERO(&one_);
    CPU_SET(cpu, &one_);
    CPU_ZERO(&all_);
    sched_getaffinity(0, sizeof all_, &all_);
    for (int i = 0; i < 2; i++) {
      const pid_t loop = uitest::spawn({"sh", "-c", "while :; do :; done"}, {});
      if (loop > 0 && sched_setaffinity(loop, sizeof one_, &one_) == 0) loops_.push_back(loop);
    }
    threads_ = forEachThread([this, slowPage](pid_t pid, pid_t tid) {
      if (slowPage && isWebProcess(pid)) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
      return sched_setaffinity(tid, sizeof one_, &one_) == 0;
    });
  }
  ~Crowded() {
    for (pid_t loop : loops_) uitest::stopProcess(loop, 1000);
    forEachThread([this](pid_t, pid_t tid) {
      setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0);
      return sched_setaffinity(tid, sizeof all_, &all_) == 0;
    });
  }
  Crowded(const Crowded&) = delete;
  Crowded& operator=(const Crowded&) = delete;

  bool ok() const { return loops_.size() == 2 && threads_ > 0; }
  int threads() const { return threads_; }
  size_t processes() const { return tree_.size(); }

 private:
  static bool isWebProcess(pid_t pid) {
    return uitest::procFile(pid, "comm").rfind("WebKitWebProces", 0) == 0;
  }
  // How many threads the callback answered true for.
  int forEachThread(const std::function<bool(pid_t pid, pid_t tid)>& f) {
    int count = 0;
    for (pid_t pid : tree_) {
      const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
      DIR* dir = opendir(tasks.c_str());
      if (!dir) continue;
      while (dirent* entry = readdir(dir)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid > 0 && f(pid, tid)) count++;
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

// The other way round: keys typed right after a click wait for it, now
// that a click may wait for keys.
TEST(InputOrder, AFieldClickedGetsTheTextTypedRightAfterTheClick) {
  OrderRun run;
  ASSERT_TRUE(run.start()) << run.app.log();
  Crowded crowded(run.app.pid(), crowdedCpu());
  ASSERT_TRUE(crowded.ok()) << "could not crowd the program onto one CPU";
  int whole = 0;
  for (int round = 0; round < kRounds / 2; round++) {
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
  uitest::progress("%d of %d values whole", whole, kRounds / 2);
}

// What the scripted server got of the viewer's keys and pointer, in order.
struct ServerInput {
  std::mutex lock;
  std::vector<rfbtest::ClientRecord> input;
  std::atomic<bool> shown{false};

  std::vector<rfbtest::ClientRecord> copy() {
    std::lock_guard<std::mutex> g(lock);
    return input;
  }
  // How often the key went up.
  int releases(uint32_t key) {
    int n = 0;
    for (const rfbtest::ClientRecord& r : copy()) n += r.type == 4 && r.key == key && !r.down;
    return n;
  }
};

std::string described(const std::vector<rfbtest::ClientRecord>& input) {
  std::string all;
  for (const rfbtest::ClientRecord& r : input) all += r.describe() + "\n";
  return all;
}

void serveDesktop(rfbtest::ScriptedRfbServer::Peer& peer, ServerInput& seen) {
  vwrtest::serveHandshake(peer, 4, 1);
  const rfb::PixelFormat pf = vwrtest::readFormatUntilUpdateRequest(peer);
  const rfb::Rect frame(0, 0, 640, 480);
  peer.rawUpdate({{frame, vwrtest::picture(pf, frame, [](int x, int y, uint8_t bgr[3]) {
                     bgr[0] = static_cast<uint8_t>(x);
                     bgr[1] = static_cast<uint8_t>(y);
                     bgr[2] = 90;
                   })}});
  vwrtest::readUntilUpdateRequest(peer);
  seen.shown = true;
  try {
    for (;;) {
      rfbtest::ClientRecord r = peer.readClientMessage();
      if (r.type != 4 && r.type != 5) continue;
      std::lock_guard<std::mutex> g(seen.lock);
      seen.input.push_back(r);
    }
  } catch (const plat::Exception&) {
    // The viewer has gone.
  }
}

// The keys, clicks and wheel steps of one round as the server got them,
// from `from` on: "abc" for the keys' presses, "[" and "]" for the left
// button going down and up, "(" and ")" for a wheel step down's; releases
// of keys and the pointer's moves left out.
std::string roundOrder(const std::vector<rfbtest::ClientRecord>& input, size_t from) {
  std::string order;
  uint32_t buttons = 0;
  for (size_t i = from; i < input.size(); i++) {
    const rfbtest::ClientRecord& r = input[i];
    if (r.type == 4 && r.down && r.key < 0x80) order += static_cast<char>(r.key);
    if (r.type != 5) continue;
    const uint32_t changed = r.buttons ^ buttons;
    if (changed & 1) order += r.buttons & 1 ? "[" : "]";
    if (changed & 16) order += r.buttons & 16 ? "(" : ")";
    buttons = r.buttons;
  }
  return order;
}

TEST(InputOrder, ASessionsServerGetsKeysAndClicksInTheOrderTheyWereMade) {
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  rfbtest::ScriptedRfbServer server(rfbtest::ScriptedRfbServer::Transport::Loopback, 300000);
  ServerInput seen;
  server.run([&seen](rfbtest::ScriptedRfbServer::Peer& peer) { serveDesktop(peer, seen); });
  uitest::AppRun app(x,
                     {false, {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0"}});
  ASSERT_TRUE(uitest::waitUntil([&] { return seen.shown.load(); }, 60000))
      << "waited for the viewer's first update request\n"
      << app.log();
  const unsigned long window = app.waitForWindow(60000);
  ASSERT_NE(window, 0u) << app.log();
  // The pointer rests on the desktop, under the pinned toolbar's strip.
  ASSERT_TRUE(uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " 200 240"));
  ASSERT_TRUE(uitest::waitUntil([&] { return !seen.copy().empty(); }, 60000))
      << "waited for the pointer to reach the server\n"
      << app.log();
  // The desktop takes the keys once it has been clicked.
  ASSERT_TRUE(uitest::xdotool(x, "click 1"));
  ASSERT_TRUE(uitest::xdotool(x, "key z"));
  ASSERT_TRUE(uitest::waitUntil([&] { return seen.releases('z') == 1; }, 60000))
      << "waited for z to reach the server\n"
      << described(seen.copy());

  // The page is slow to pass the pointer on; the keys go to the server
  // from the native side at once.
  Crowded crowded(app.pid(), crowdedCpu(), true);
  ASSERT_TRUE(crowded.ok()) << "could not crowd the program onto one CPU";
  constexpr int kSessionRounds = 10;
  int inOrder = 0;
  for (int round = 0; round < kSessionRounds; round++) {
    const size_t from = seen.copy().size();
    uitest::progress("round %d: abc, a click elsewhere, de, a wheel step, fg", round);
    // Keys, the pointer moved and clicked right after them, keys right
    // after the click, a wheel step and keys right after it, in one run of
    // xdotool.
    const std::string to = round % 2 ? "200 240" : "260 300";
    ASSERT_TRUE(uitest::xdotool(x, "key --delay 30 a b c mousemove --window " +
                                       std::to_string(window) + " " + to +
                                       " click 1 key --delay 1 d e click 5 key --delay 1 f g"));
    ASSERT_TRUE(uitest::waitUntil([&] { return seen.releases('g') == round + 1; }, 60000))
        << "waited for round " << round << "'s last key at the server\n"
        << described(seen.copy());
    // The click and the wheel step may come after the last key has gone up
    // only when keys overtook them.
    ASSERT_TRUE(uitest::waitUntil(
        [&] {
          const std::string order = roundOrder(seen.copy(), from);
          return order.find(']') != std::string::npos && order.find(')') != std::string::npos;
        },
        60000))
        << "waited for round " << round
        << "'s click and wheel step at the server: " << roundOrder(seen.copy(), from);
    const std::string order = roundOrder(seen.copy(), from);
    EXPECT_EQ(order, "abc[]de()fg") << "round " << round;
    inOrder += order == "abc[]de()fg";
  }
  uitest::progress("%d of %d rounds in order", inOrder, kSessionRounds);
}

// A page and a dispatch that record: each event handed on as a word, the
// questions asked kept for the test to answer.
struct Recorder {
  std::vector<std::string> handed;
  std::vector<std::function<void()>> questions;
  std::vector<host::InputQueue::Wait> waits;
  std::vector<std::string> put;
  bool reach = true;  // events reach the page's view
  bool headFree = true;
  std::function<void()> onHandOn;
  std::unique_ptr<host::InputQueue> queue;

  Recorder() {
    host::InputQueue::Hooks hooks;
    hooks.handOn = [this](GdkEvent* e) {
      // The hand-over may end the queue and this closure with it.
      Recorder* self = this;
      self->handed.push_back(word(e));
      if (self->onHandOn) self->onHandOn();
      return self->reach;
    };
    hooks.ask = [this](host::InputQueue::Wait wait, std::function<void()> answer) {
      waits.push_back(wait);
      questions.push_back(std::move(answer));
    };
    hooks.putAhead = [this](GdkEvent* e) {
      if (!headFree) return false;
      put.push_back(word(e));
      return true;
    };
    queue = std::make_unique<host::InputQueue>(std::move(hooks));
  }

  static std::string word(const GdkEvent* e) {
    switch (e->type) {
      case GDK_KEY_PRESS:
        return std::string("key ") + static_cast<char>(e->key.keyval);
      case GDK_KEY_RELEASE:
        return std::string("up ") + static_cast<char>(e->key.keyval);
      case GDK_BUTTON_PRESS:
        return "press";
      case GDK_2BUTTON_PRESS:
        return "double";
      case GDK_BUTTON_RELEASE:
        return "release";
      case GDK_MOTION_NOTIFY:
        return (e->motion.state & GDK_BUTTON1_MASK ? "drag " : "motion ") +
               std::to_string(static_cast<int>(e->motion.x));
      case GDK_SCROLL:
        return e->scroll.direction == GDK_SCROLL_SMOOTH
                   ? "smooth " + std::to_string(static_cast<int>(e->scroll.delta_y))
                   : "scroll";
      case GDK_FOCUS_CHANGE:
        return e->focus_change.in ? "focus in" : "focus out";
      default:
        return "other";
    }
  }

  // Takes one event made from its word.
  void take(const std::string& what) {
    GdkEvent* e = nullptr;
    if (what.rfind("key ", 0) == 0 || what.rfind("up ", 0) == 0) {
      e = gdk_event_new(what[0] == 'k' ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
      e->key.keyval = static_cast<guint>(what.back());
    } else if (what.rfind("motion ", 0) == 0 || what.rfind("drag ", 0) == 0) {
      e = gdk_event_new(GDK_MOTION_NOTIFY);
      e->motion.x = std::stoi(what.substr(what.find(' ') + 1));
      if (what[0] == 'd') e->motion.state = GDK_BUTTON1_MASK;
    } else if (what == "press" || what == "double" || what == "release") {
      e = gdk_event_new(what == "press"    ? GDK_BUTTON_PRESS
                        : what == "double" ? GDK_2BUTTON_PRESS
                                           : GDK_BUTTON_RELEASE);
      e->button.button = 1;
    } else if (what == "scroll") {
      e = gdk_event_new(GDK_SCROLL);
    } else if (what.rfind("smooth ", 0) == 0) {
      e = gdk_event_new(GDK_SCROLL);
      e->scroll.direction = GDK_SCROLL_SMOOTH;
      e->scroll.delta_y = std::stoi(what.substr(7));
    } else {
      e = gdk_event_new(GDK_FOCUS_CHANGE);
      e->focus_change.in = what == "focus in";
    }
    // On the test's own display: GDK copies an event of a window only.
    e->any.window = GDK_WINDOW(g_object_ref(gdk_get_default_root_window()));
    queue->take(e);
    gdk_event_free(e);
  }
  void takeAll(const std::vector<std::string>& words) {
    for (const std::string& w : words) take(w);
  }
  // Answers the oldest question not answered yet.
  void answer() {
    ASSERT_FALSE(questions.empty()) << "no question to answer";
    std::function<void()> a = std::move(questions.front());
    questions.erase(questions.begin());
    a();
  }
};

using Words = std::vector<std::string>;

// The queue's tests make their events on a display of this process.
class InputQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uitest::inProcessServer().ok()) GTEST_SKIP() << "no X server";
  }
};

TEST_F(InputQueue, EachEventThatReachedThePageHoldsTheNextUntilThePageHasAnswered) {
  Recorder r;
  r.takeAll({"key a", "up a", "key b", "press", "release", "key c"});
  EXPECT_EQ(r.handed, Words{"key a"});
  EXPECT_EQ(r.queue->held(), 5u);
  EXPECT_TRUE(r.queue->waiting());
  const Words order = {"key a", "up a", "key b", "press", "release", "key c"};
  for (size_t i = 1; i < order.size(); i++) {
    r.answer();
    EXPECT_EQ(r.handed, Words(order.begin(), order.begin() + i + 1));
  }
  r.answer();
  EXPECT_FALSE(r.queue->waiting());
  EXPECT_TRUE(r.questions.empty());
  // With nothing waiting the next goes at once.
  r.take("press");
  EXPECT_EQ(r.handed.back(), "press");
}

TEST_F(InputQueue, EventsTheWindowHandledItselfHoldNothingUp) {
  // The session's key handler sends keys to the server before the page
  // would see them.
  Recorder r;
  r.reach = false;
  r.takeAll({"key a", "up a", "focus out"});
  EXPECT_EQ(r.handed, (Words{"key a", "up a", "focus out"}));
  EXPECT_TRUE(r.questions.empty());
  // A click that reaches the page holds the keys after it.
  r.reach = true;
  r.takeAll({"press", "key b"});
  EXPECT_EQ(r.handed.back(), "press");
  r.reach = false;
  r.answer();
  EXPECT_EQ(r.handed.back(), "key b");
  EXPECT_TRUE(r.questions.empty());
}

TEST_F(InputQueue, AHoverOrAWheelStepWaitsForThePagesNextFrame) {
  // WebKit answers a hover only with the page's next frame, and the wheel
  // reaches the page by way of other threads.
  using Wait = host::InputQueue::Wait;
  Recorder r;
  const Words events = {"key a", "motion 1", "press", "drag 2", "release", "scroll", "up a"};
  for (const std::string& e : events) {
    r.take(e);
    r.answer();
  }
  EXPECT_EQ(r.handed, events);
  EXPECT_EQ(r.waits,
            (std::vector<Wait>{Wait::kHandled, Wait::kDrawn, Wait::kHandled, Wait::kHandled,
                               Wait::kHandled, Wait::kDrawn, Wait::kHandled}));
}

TEST_F(InputQueue, MotionAndSmoothScrollingInARowWaitAsOne) {
  // As GDK's queue holds motion and WebKit's wheel queue smooth scrolling:
  // a page slower than a touchpad is not left ever further behind.
  Recorder r;
  r.takeAll({"key a", "motion 1", "motion 2", "motion 3", "press", "motion 4", "motion 5",
             "release", "smooth 1", "smooth 2", "smooth 4", "scroll", "scroll", "motion 6"});
  EXPECT_EQ(r.queue->held(), 8u);
  while (!r.questions.empty()) r.answer();
  EXPECT_EQ(r.handed, (Words{"key a", "motion 3", "press", "motion 5", "release", "smooth 7",
                             "scroll", "scroll", "motion 6"}));
}

TEST_F(InputQueue, APressHeldBeforeItsDoublePressGoesWithItAtGdksHead) {
  // WebKit looks at GDK's head for the double press of a press: it is put
  // back there as the press goes on, and comes back through the queue.
  Recorder r;
  r.takeAll({"key a", "press", "double", "release"});
  r.answer();
  EXPECT_EQ(r.put, Words{"double"});
  EXPECT_EQ(r.handed, (Words{"key a", "press"}));
  r.take("double");  // back from GDK's head while the press is asked about
  EXPECT_EQ(r.handed, (Words{"key a", "press"}));
  r.answer();
  r.answer();
  EXPECT_EQ(r.handed, (Words{"key a", "press", "double", "release"}));

  // With events at GDK's head already it goes as it came.
  Recorder busy;
  busy.headFree = false;
  busy.takeAll({"key a", "press", "double", "release"});
  while (!busy.questions.empty()) busy.answer();
  EXPECT_TRUE(busy.put.empty());
  EXPECT_EQ(busy.handed, (Words{"key a", "press", "double", "release"}));

  // Something else first: the double press put back was lost on the way,
  // and nothing waits for it.
  Recorder lost;
  lost.takeAll({"key a", "press", "double"});
  lost.answer();
  lost.reach = false;
  lost.take("key b");
  lost.answer();
  EXPECT_EQ(lost.handed, (Words{"key a", "press", "key b"}));
  EXPECT_FALSE(lost.queue->waiting());
}

TEST_F(InputQueue, AnAnswerForgottenIsNotTakenForTheNextQuestion) {
  Recorder r;
  r.takeAll({"key a", "press", "key b"});
  std::function<void()> old = std::move(r.questions.front());
  r.questions.clear();
  r.queue->forgetQuestion();
  EXPECT_EQ(r.handed, (Words{"key a", "press"}));
  old();
  EXPECT_EQ(r.handed, (Words{"key a", "press"})) << "the old answer let key b go";
  r.answer();
  EXPECT_EQ(r.handed.back(), "key b");
}

TEST_F(InputQueue, AWindowThatGoesHandsOnWhatItHeldInOrder) {
  Recorder r;
  r.takeAll({"key a", "press", "motion 1", "release", "up a"});
  r.queue->flush();
  EXPECT_EQ(r.handed, (Words{"key a", "press", "motion 1", "release", "up a"}));
  EXPECT_EQ(r.queue->held(), 0u);
  EXPECT_FALSE(r.queue->waiting());
  // Nothing handed on then was asked about, and the answer to the question
  // before is not taken for a later one.
  EXPECT_EQ(r.questions.size(), 1u);
  std::function<void()> old = std::move(r.questions.front());
  r.questions.clear();
  r.takeAll({"key b", "key c"});
  old();
  EXPECT_EQ(r.handed.back(), "key b");
  r.answer();
  EXPECT_EQ(r.handed.back(), "key c");
}

TEST_F(InputQueue, TheQueueMayGoWhileItHandsAnEventOn) {
  // A key that closes the window ends its queue inside the hand-over.
  Recorder r;
  r.takeAll({"key a", "key b", "key c"});
  r.onHandOn = [&] {
    if (r.handed.back() == "key b") r.queue.reset();
  };
  r.answer();
  EXPECT_EQ(r.handed, (Words{"key a", "key b"}));
  EXPECT_FALSE(r.queue);
  // An answer that comes after the queue went does nothing.
  r.questions.clear();
  Recorder late;
  late.take("key a");
  std::function<void()> answer = std::move(late.questions.front());
  late.queue.reset();
  answer();
}

TEST_F(InputQueue, AnAnswerThatComesAtOnceLetsTheNextGo) {
  // A page that cannot run the question (none loaded yet) answers at once.
  Recorder r;
  r.queue.reset();
  host::InputQueue::Hooks hooks;
  hooks.handOn = [&](GdkEvent* e) {
    r.handed.push_back(Recorder::word(e));
    return true;
  };
  hooks.ask = [](host::InputQueue::Wait, std::function<void()> answer) { answer(); };
  hooks.putAhead = [](GdkEvent*) { return false; };
  r.queue = std::make_unique<host::InputQueue>(std::move(hooks));
  r.takeAll({"key a", "press", "up a"});
  EXPECT_EQ(r.handed, (Words{"key a", "press", "up a"}));
  EXPECT_FALSE(r.queue->waiting());
}

}  // namespace
