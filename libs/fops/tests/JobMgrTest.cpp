// The transfer-job manager: its scheduler against a pipe that only keeps
// the requests, and real transfers against the server double.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FopsPipe.h"
#include "FopsTestServer.h"
#include "RecordingClient.h"
#include "ScratchDir.h"
#include "fops/JobMgr.h"
#include "fops/LocalFileWriter.h"
#include "fops/Path.h"
#include "plat/Timer.h"

namespace {

using Lines = std::vector<std::string>;

std::string idText(fops::TransferId id) { return fops::IdText(id).c_str(); }

struct Recorder : fops::JobMgr::Callback, fops::JobCallback {
  fopstest::RecordingClient dirActions;
  Lines events;
  void serverReady() override { events.push_back("ready"); }
  void sessionClosed(bool failed) override {
    events.push_back(failed ? "closed failed" : "closed");
  }
  fops::DirActions::Callback& dirActionsCallback() override { return dirActions; }
  std::vector<fops::TransferId> changed;
  void jobChanged(const fops::Job& job) override { changed.push_back(job.id()); }
  void jobFinished(const fops::Job& job, fops::JobStatus status,
                   const plat::Exception& error) override {
    static const char* names[] = {"Completed", "Cancelled", "Failed"};
    std::string line = "finished " + idText(job.id()) + " " + names[static_cast<int>(status)];
    if (fops::isError(error)) line += std::string(" ") + fops::ResultText(error).c_str();
    events.push_back(line);
  }
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Names of the requests written, of the kinds that start a transfer.
Lines starts(const fopstest::FopsPipe& pipe) {
  Lines names;
  for (const std::string& m : pipe.written()) {
    std::string name = m.substr(1, static_cast<uint8_t>(m[0]));
    if (name == "DownloadFile" || name == "UploadFile") names.push_back(name);
  }
  return names;
}

// The scheduler alone: no server answers, the test ends transfers itself.
struct SchedulerFixture {
  plat::TimerManager timers;
  plattest::ScratchDir local;
  fopstest::FopsPipe pipe{nullptr};
  Recorder rec;
  fops::JobMgr mgr{&pipe, &rec, &rec};
  SchedulerFixture() { pipe.attach(&mgr.proto()); }
  void runTimers() { timers.processTimers(); }
  fops::TransferId queueDownload(const std::string& name) {
    mgr.download(local.path().c_str(), ("remote/" + name).c_str(), false);
    return fops::makeId(0, mgr.counter());
  }
};

TEST(JobMgrTest, FolderWaitsForASlotThenItsFilesComeBeforePendingJobs) {
  SchedulerFixture f;
  fops::TransferId d1 = f.queueDownload("d1");
  fops::TransferId d2 = f.queueDownload("d2");
  f.queueDownload("d3");
  f.mgr.download(f.local.path().c_str(), "remote/tree", true);
  f.queueDownload("d5");
  f.queueDownload("d6");
  f.runTimers();
  EXPECT_EQ(starts(f.pipe), (Lines{"DownloadFile", "DownloadFile", "DownloadFile"}));

  // A free slot starts the folder, which takes none itself, and the next file.
  f.mgr.finished(d1, fops::FileCallback::kComplete, plat::Exception());
  f.runTimers();
  EXPECT_EQ(starts(f.pipe).size(), 4u);
  EXPECT_EQ(f.mgr.runningFileCount(), 3u);
  EXPECT_EQ(f.mgr.pendingCount(), 1u);

  const fops::TransferId folder = fops::makeId(4, 0);
  f.pipe.deliver(fopstest::message(
      "DownloadFolderResult",
      fopstest::WireWriter().id(folder).entry(fopstest::folderEntry("tree")).error("", "")));
  f.pipe.deliver(fopstest::message(
      "ReqEntriesResult", fopstest::WireWriter()
                              .list({fopstest::fileEntry("f0", 10), fopstest::fileEntry("f1", 10)})
                              .id(folder)
                              .error("", "")));
  f.pipe.drain();
  f.runTimers();
  EXPECT_EQ(starts(f.pipe).size(), 4u);

  // The next free slot goes to the folder's first file, not to d6.
  f.pipe.clearWritten();
  f.mgr.finished(d2, fops::FileCallback::kComplete, plat::Exception());
  f.runTimers();
  ASSERT_EQ(f.pipe.written().size(), 1u);
  EXPECT_NE(f.pipe.written()[0].find("remote/tree/f0"), std::string::npos);
  EXPECT_EQ(f.mgr.pendingCount(), 1u);
  // Progress of a file inside is the folder job's.
  f.rec.changed.clear();
  f.mgr.progress(fops::makeId(4, 7), 4, 4);
  EXPECT_EQ(f.rec.changed, (std::vector<fops::TransferId>{folder}));
}

TEST(JobMgrTest, JobNumbersWrapToOneAndBadPathsUseNoNumber) {
  SchedulerFixture f;
  f.mgr.setCounter(4294967294u);
  EXPECT_EQ(f.queueDownload("a"), fops::makeId(0, 4294967295u));
  EXPECT_EQ(f.queueDownload("b"), fops::makeId(0, 1));
  EXPECT_THROW(f.mgr.download(f.local.path().c_str(), "remote//x", false), fops::BadPath);
  EXPECT_THROW(f.mgr.download(f.local.path().c_str(), "remote/x/", false), fops::BadPath);
  EXPECT_THROW(f.mgr.download(f.local.path().c_str(), "../x", false), fops::BadPath);
  EXPECT_THROW(f.mgr.download("relative/not/there", "x", false), plat::Exception);
  EXPECT_EQ(f.mgr.counter(), 1u);
}

// The scheduler as a table of events. Each step names one event and the
// requests and reports that follow it (before the next step):
//   "file NAME" / "folder NAME"  queue a download of remote/NAME
//   "run"                        the 0 ms timer fires
//   "done ID" / "fail ID"        the receiver ends that file
//   "cancel ID"                  the user cancels that id
//   "entries F NAME..."          the server answers folder job F with those files
//   "counter N"                  the job counter stands at N
//   "FopsFailed"                 the server ends the session
// Requests are "NAME ID PATH" for path requests, the name alone otherwise.
Lines requestsOf(const std::vector<std::string>& written) {
  Lines out;
  for (const std::string& m : written) {
    fopstest::WireReader r(m);
    std::string name = r.shortStr();
    if (name == "DownloadFile" || name == "DownloadFolder" || name == "ReqEntries") {
      std::string id = idText(r.id());
      name += " " + id + " " + r.longStr();
    }
    out.push_back(name);
  }
  return out;
}

fops::TransferId parseId(const std::string& text) {
  size_t dot = text.find('.');
  return fops::makeId(static_cast<uint32_t>(std::stoul(text.substr(0, dot))),
                      static_cast<uint32_t>(std::stoul(text.substr(dot + 1))));
}

void applyEvent(SchedulerFixture& f, const std::string& event) {
  std::istringstream in(event);
  std::string verb, arg;
  in >> verb >> arg;
  if (verb == "file" || verb == "folder") {
    f.mgr.download(f.local.path().c_str(), ("remote/" + arg).c_str(), verb == "folder");
  } else if (verb == "run") {
    f.runTimers();
  } else if (verb == "done" || verb == "fail") {
    f.mgr.finished(parseId(arg),
                   verb == "done" ? fops::FileCallback::kComplete : fops::FileCallback::kFailed,
                   verb == "done" ? plat::Exception() : plat::Exception("broken"));
  } else if (verb == "cancel") {
    f.mgr.cancel(parseId(arg));
  } else if (verb == "counter") {
    f.mgr.setCounter(static_cast<uint32_t>(std::stoul(arg)));
  } else if (verb == "entries") {
    const fops::TransferId folder = fops::makeId(static_cast<uint32_t>(std::stoul(arg)), 0);
    std::vector<fopstest::WireEntry> files;
    for (std::string name; in >> name;) files.push_back(fopstest::fileEntry(name, 10));
    f.pipe.deliver(fopstest::message(
        "DownloadFolderResult",
        fopstest::WireWriter().id(folder).entry(fopstest::folderEntry("t")).error("", "")));
    f.pipe.deliver(fopstest::message("ReqEntriesResult",
                                     fopstest::WireWriter().list(files).id(folder).error("", "")));
    f.pipe.drain();
  } else if (verb == "FopsFailed") {
    f.mgr.proto().setSession(true);
    f.pipe.deliver(fopstest::message(
        "ServerInit",
        fopstest::WireWriter().u8(4).u8('/').u8(0).longStr("host").longStr("").longStr("")));
    f.pipe.deliver(fopstest::message("FopsFailed", fopstest::WireWriter()));
    f.pipe.drain();
  } else {
    FAIL() << "unknown event " << event;
  }
}

TEST(JobMgrTest, SchedulerEventTable) {
  struct Step {
    const char* event;
    Lines requests;
    Lines reports;
  };
  struct Scenario {
    const char* what;
    std::vector<Step> steps;
  };
  const std::vector<Scenario> scenarios = {
      {"five files start three, each end frees one slot at the next timer pass",
       {{"file a", {}, {}},
        {"file b", {}, {}},
        {"file c", {}, {}},
        {"file d", {}, {}},
        {"file e", {}, {}},
        {"run",
         {"DownloadFile 0.1 remote/a", "DownloadFile 0.2 remote/b", "DownloadFile 0.3 remote/c"},
         {}},
        {"done 0.2", {}, {"finished 0.2 Completed"}},
        {"run", {"DownloadFile 0.4 remote/d"}, {}},
        {"fail 0.1", {}, {"finished 0.1 Failed broken"}},
        {"run", {"DownloadFile 0.5 remote/e"}, {}},
        {"done 0.99", {}, {}},
        {"run", {}, {}}}},
      {"a folder behind three files takes the next slot, and its files come before later jobs",
       {{"file a", {}, {}},
        {"file b", {}, {}},
        {"file c", {}, {}},
        {"folder t", {}, {}},
        {"file e", {}, {}},
        {"file f", {}, {}},
        {"run",
         {"DownloadFile 0.1 remote/a", "DownloadFile 0.2 remote/b", "DownloadFile 0.3 remote/c"},
         {}},
        {"done 0.1", {}, {"finished 0.1 Completed"}},
        {"run", {"DownloadFolder 4.0 remote/t", "DownloadFile 0.5 remote/e"}, {}},
        {"entries 4 x y", {"ReqEntries 4.0 remote/t"}, {}},
        {"run", {}, {}},
        {"done 0.2", {}, {"finished 0.2 Completed"}},
        {"run", {"DownloadFile 4.7 remote/t/x"}, {}},
        {"done 0.3", {}, {"finished 0.3 Completed"}},
        {"run", {"DownloadFile 4.8 remote/t/y"}, {}},
        {"done 4.7", {}, {}},
        {"run", {"DownloadFile 0.6 remote/f"}, {}},
        {"done 4.8", {}, {"finished 4.0 Completed"}},
        {"run", {}, {}}}},
      {"cancelling a file of folder job 5 cancels the folder once",
       {{"file a", {}, {}},
        {"file b", {}, {}},
        {"file c", {}, {}},
        {"file d", {}, {}},
        {"folder t", {}, {}},
        {"run",
         {"DownloadFile 0.1 remote/a", "DownloadFile 0.2 remote/b", "DownloadFile 0.3 remote/c"},
         {}},
        {"done 0.1", {}, {"finished 0.1 Completed"}},
        {"done 0.2", {}, {"finished 0.2 Completed"}},
        {"run", {"DownloadFile 0.4 remote/d", "DownloadFolder 5.0 remote/t"}, {}},
        {"entries 5 x y z", {"ReqEntries 5.0 remote/t"}, {}},
        {"run", {"DownloadFile 5.6 remote/t/x"}, {}},
        {"cancel 5.3", {}, {"finished 5.0 Cancelled"}},
        {"cancel 5.3", {}, {}},
        {"cancel 5.0", {}, {}},
        {"run", {}, {}},
        {"cancel 0.4", {}, {"finished 0.4 Cancelled"}},
        {"cancel 0.3", {}, {"finished 0.3 Cancelled"}}}},
      {"a pending job cancelled never asks; the freed slot goes to the next",
       {{"file a", {}, {}},
        {"file b", {}, {}},
        {"file c", {}, {}},
        {"file d", {}, {}},
        {"file e", {}, {}},
        {"run",
         {"DownloadFile 0.1 remote/a", "DownloadFile 0.2 remote/b", "DownloadFile 0.3 remote/c"},
         {}},
        {"cancel 0.5", {}, {"finished 0.5 Cancelled"}},
        {"cancel 0.5", {}, {}},
        {"cancel 0.1", {}, {"finished 0.1 Cancelled"}},
        {"run", {"DownloadFile 0.4 remote/d"}, {}}}},
      {"FopsFailed cancels the running jobs, then the pending ones, then closes",
       {{"file a", {}, {}},
        {"file b", {}, {}},
        {"file c", {}, {}},
        {"file d", {}, {}},
        {"run",
         {"DownloadFile 0.1 remote/a", "DownloadFile 0.2 remote/b", "DownloadFile 0.3 remote/c"},
         {}},
        {"FopsFailed",
         {"ClientInit"},
         {"ready", "finished 0.1 Cancelled", "finished 0.2 Cancelled", "finished 0.3 Cancelled",
          "finished 0.4 Cancelled", "closed failed"}},
        {"run", {}, {}}}},
      {"the counter wraps after 4294967295 to 1, never 0",
       {{"counter 4294967294", {}, {}},
        {"file a", {}, {}},
        {"file b", {}, {}},
        {"run", {"DownloadFile 0.4294967295 remote/a", "DownloadFile 0.1 remote/b"}, {}},
        {"counter 4294967295", {}, {}},
        {"folder t", {}, {}},
        {"run", {"DownloadFolder 1.0 remote/t"}, {}}}},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.what);
    SchedulerFixture f;
    for (const Step& step : sc.steps) {
      SCOPED_TRACE(step.event);
      f.pipe.clearWritten();
      f.rec.events.clear();
      applyEvent(f, step.event);
      EXPECT_EQ(requestsOf(f.pipe.written()), step.requests);
      EXPECT_EQ(f.rec.events, step.reports);
    }
  }
}

// Real transfers against the server double serving its own folder.
struct TransferFixture {
  plat::TimerManager timers;
  plattest::ScratchDir local;
  plattest::ScratchDir remote;
  fopstest::FopsTestServer server{remote.path()};
  fopstest::FopsPipe pipe{&server, 7};
  Recorder rec;
  fops::JobMgr mgr{&pipe, &rec, &rec};
  TransferFixture() {
    pipe.attach(&mgr.proto());
    mgr.proto().setSession(true);
    pipe.run();
    EXPECT_EQ(rec.events, (Lines{"ready"}));
    rec.events.clear();
  }
  // One round of messages: what the server has said reaches the client.
  void step() {
    for (const std::string& m : server.take()) pipe.deliver(m);
    pipe.drain();
  }
  size_t maxRunning = 0;
  // Runs timers and messages until both are idle.
  void run() {
    for (int i = 0; i < 10000; i++) {
      timers.processTimers();
      maxRunning = std::max(maxRunning, mgr.runningFileCount());
      pipe.run();
      if (timers.processTimers() < 0 && !server.hasOutgoing()) return;
    }
    ADD_FAILURE() << "the transfers did not settle";
  }
};

TEST(JobMgrTest, UploadsAndDownloadsFilesThreeAtATime) {
  TransferFixture f;
  mkdir((f.remote / "in").c_str(), 0755);
  std::vector<std::string> data;
  for (int i = 0; i < 5; i++) {
    data.push_back(std::string(static_cast<size_t>(i) * 700000 + 3, static_cast<char>('a' + i)));
    writeFile(f.local / ("up" + std::to_string(i)), data.back());
    writeFile(f.remote / ("down" + std::to_string(i)), data.back());
  }
  writeFile(f.remote / "empty", "");
  for (int i = 0; i < 5; i++) {
    f.mgr.upload((f.local / ("up" + std::to_string(i))).c_str(), "in");
    f.mgr.download(f.local.path().c_str(), ("down" + std::to_string(i)).c_str(), false);
  }
  f.mgr.download(f.local.path().c_str(), "empty", false);
  f.timers.processTimers();
  EXPECT_EQ(f.mgr.runningFileCount(), 3u);
  f.run();
  EXPECT_EQ(f.rec.events.size(), 11u);
  for (const std::string& e : f.rec.events) EXPECT_NE(e.find("Completed"), std::string::npos) << e;
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(readFile(f.remote / ("in/up" + std::to_string(i))), data[i]);
    EXPECT_EQ(readFile(f.local / ("down" + std::to_string(i))), data[i]);
  }
  EXPECT_EQ(readFile(f.local / "empty"), "");
  EXPECT_TRUE(f.server.faults().empty());
}

TEST(JobMgrTest, FailuresEndTheirJobAndTakeNothingElseDown) {
  TransferFixture f;
  writeFile(f.local / "gone", "x");
  writeFile(f.local / "ok", "fine");
  writeFile(f.remote / "taken", "new");
  writeFile(f.local / "taken", "old");
  f.mgr.upload((f.local / "gone").c_str(), "");
  f.mgr.upload((f.local / "ok").c_str(), "");
  f.mgr.download(f.local.path().c_str(), "missing", false);
  f.mgr.download(f.local.path().c_str(), "taken", false);
  unlink((f.local / "gone").c_str());  // deleted after queueing
  f.run();
  ASSERT_EQ(f.rec.events.size(), 4u);
  std::sort(f.rec.events.begin(), f.rec.events.end());
  EXPECT_EQ(f.rec.events[0].rfind("finished 0.1 Failed", 0), 0u) << f.rec.events[0];
  EXPECT_EQ(f.rec.events[1], "finished 0.2 Completed");
  EXPECT_EQ(f.rec.events[2].rfind("finished 0.3 Failed", 0), 0u) << f.rec.events[2];
  EXPECT_EQ(f.rec.events[3], "finished 0.4 Completed");
  // The deleted file never reached the server as a request.
  int uploads = 0;
  for (const std::string& n : f.server.received()) uploads += n == "UploadFile";
  EXPECT_EQ(uploads, 1);
  EXPECT_EQ(readFile(f.remote / "ok"), "fine");
  // A name already taken locally gets the first free one.
  EXPECT_EQ(readFile(f.local / "taken"), "old");
  EXPECT_EQ(readFile(f.local / "taken(1)"), "new");
  EXPECT_TRUE(f.server.faults().empty());
}

TEST(JobMgrTest, CancellingARunningUploadTellsTheServer) {
  TransferFixture f;
  writeFile(f.local / "big", std::string(3 << 20, 'z'));
  f.mgr.upload((f.local / "big").c_str(), "");
  f.timers.processTimers();  // started; the server has asked for nothing yet
  f.mgr.cancel(fops::makeId(0, 1));
  f.run();
  EXPECT_EQ(f.rec.events, (Lines{"finished 0.1 Cancelled"}));
  EXPECT_EQ(f.server.transfersInProgress(), 0u);
  EXPECT_EQ(f.server.ended().at(fops::makeId(0, 1)), "cancelled");
}

TEST(JobMgrTest, DeletingTheManagerLeavesNoTemporaryFile) {
  plattest::ScratchDir local;
  std::string temp;
  {
    TransferFixture f;
    writeFile(f.remote / "big", std::string(3 << 20, 'z'));
    temp = local / fops::temporaryName(fops::nextTemporarySerial()).c_str();
    f.mgr.download(local.path().c_str(), "big", false);
    f.timers.processTimers();
    f.step();  // the result: the receiver opens its file and asks for data
    f.step();  // the first window arrives
    EXPECT_TRUE(f.mgr.receiver().receiving(fops::makeId(0, 1)));
    struct stat st;
    EXPECT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
    EXPECT_TRUE(f.rec.events.empty());
  }
  struct stat st;
  EXPECT_NE(stat(temp.c_str(), &st), 0);
  EXPECT_NE(stat((local / "big").c_str(), &st), 0);
}

// Folder trees.

int sh(const std::string& command) {
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A tree with nested and empty folders, a private folder and more files in
// one folder than run at once.
void makeTree(const std::string& top) {
  ASSERT_EQ(sh("mkdir -p '" + top + "/a/b/c' '" + top + "/empty' '" + top + "/a/none' '" + top +
               "/private'"),
            0);
  for (int i = 0; i < 10; i++)
    writeFile(top + "/f" + std::to_string(i) + ".txt", std::string(i * 100001 + 1, 'a' + i));
  writeFile(top + "/a/b/c/deep", "deep");
  writeFile(top + "/a/zero", "");
  writeFile(top + "/private/secret", "s");
  chmod((top + "/private").c_str(), 0700);
}

bool sameTree(const std::string& a, const std::string& b) {
  return sh("diff -r '" + a + "' '" + b + "' >&2") == 0;
}

TEST(JobMgrTest, DownloadsAWholeFolderThreeFilesAtATime) {
  TransferFixture f;
  makeTree(f.remote / "tree");
  f.mgr.download(f.local.path().c_str(), "tree", true);
  f.run();
  EXPECT_EQ(f.rec.events, (Lines{"finished 1.0 Completed"}));
  EXPECT_TRUE(sameTree(f.remote / "tree", f.local / "tree"));
  EXPECT_EQ(f.maxRunning, 3u);
  // Progress names the folder job only.
  EXPECT_GT(f.rec.changed.size(), 2u);
  for (fops::TransferId id : f.rec.changed) EXPECT_EQ(id, fops::makeId(1, 0));
  struct stat st;
  ASSERT_EQ(stat((f.local / "tree/private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(f.server.faults().empty());
}

TEST(JobMgrTest, UploadsAWholeFolderWithoutFollowingLinksToFolders) {
  TransferFixture f;
  makeTree(f.local / "tree");
  // A link to an ancestor would recurse; a link to a file sends the file.
  ASSERT_EQ(symlink("..", (f.local / "tree/a/up").c_str()), 0);
  ASSERT_EQ(symlink(f.local.path().c_str(), (f.local / "tree/a/b/top").c_str()), 0);
  ASSERT_EQ(symlink("f1.txt", (f.local / "tree/link.txt").c_str()), 0);
  mkdir((f.remote / "in").c_str(), 0755);
  f.mgr.upload((f.local / "tree").c_str(), "in");
  f.run();
  EXPECT_EQ(f.rec.events, (Lines{"finished 1.0 Completed"}));
  unlink((f.local / "tree/a/up").c_str());
  unlink((f.local / "tree/a/b/top").c_str());
  unlink((f.local / "tree/link.txt").c_str());
  EXPECT_EQ(readFile(f.remote / "in/tree/link.txt"), readFile(f.local / "tree/f1.txt"));
  unlink((f.remote / "in/tree/link.txt").c_str());
  EXPECT_TRUE(sameTree(f.local / "tree", f.remote / "in/tree"));
  EXPECT_TRUE(f.server.faults().empty());
}

TEST(JobMgrTest, FolderDownloadTakesAFreeNameAndFailsAfterNinetyNine) {
  TransferFixture f;
  makeTree(f.remote / "tree.d");
  mkdir((f.local / "tree.d").c_str(), 0755);
  f.mgr.download(f.local.path().c_str(), "tree.d", true);
  f.run();
  EXPECT_EQ(f.rec.events, (Lines{"finished 1.0 Completed"}));
  EXPECT_TRUE(sameTree(f.remote / "tree.d", f.local / "tree(1).d"));

  for (int i = 2; i <= 99; i++)
    mkdir((f.local / ("tree(" + std::to_string(i) + ").d")).c_str(), 0755);
  f.rec.events.clear();
  f.mgr.download(f.local.path().c_str(), "tree.d", true);
  f.run();
  ASSERT_EQ(f.rec.events.size(), 1u);
  EXPECT_NE(f.rec.events[0].find("Failed Too many files with same name"), std::string::npos)
      << f.rec.events[0];
  struct stat st;
  EXPECT_NE(stat((f.local / "tree(100).d").c_str(), &st), 0);
}

TEST(JobMgrTest, OneFailingFileFailsTheFolderButNotTheRest) {
  TransferFixture f;
  makeTree(f.remote / "tree");
  f.mgr.download(f.local.path().c_str(), "tree", true);
  f.timers.processTimers();
  f.step();  // the folder's entry arrives and its contents are asked for
  unlink((f.remote / "tree/f3.txt").c_str());  // listed, then gone
  f.run();
  // The folder's failure is its part's, so the user learns why.
  EXPECT_EQ(f.rec.events, (Lines{"finished 1.0 Failed [System-2] No such file or directory"}));
  writeFile(f.remote / "tree/f3.txt", std::string(3 * 100001 + 1, 'd'));
  struct stat st;
  EXPECT_NE(stat((f.local / "tree/f3.txt").c_str(), &st), 0);
  unlink((f.remote / "tree/f3.txt").c_str());
  EXPECT_TRUE(sameTree(f.remote / "tree", f.local / "tree"));
}

TEST(JobMgrTest, CancellingAFileOfAFolderJobCancelsTheWholeJobOnce) {
  TransferFixture f;
  makeTree(f.remote / "tree");
  f.mgr.download(f.local.path().c_str(), "tree", true);
  f.timers.processTimers();
  for (int i = 0; i < 4 && f.mgr.runningFileCount() < 3; i++) {
    f.step();
    f.timers.processTimers();
  }
  ASSERT_EQ(f.mgr.runningFileCount(), 3u);
  f.mgr.cancel(fops::makeId(1, 3));
  f.mgr.cancel(fops::makeId(1, 3));
  f.run();
  EXPECT_EQ(f.rec.events, (Lines{"finished 1.0 Cancelled"}));
  EXPECT_EQ(f.mgr.runningFileCount(), 0u);
  EXPECT_EQ(f.server.transfersInProgress(), 0u);
  EXPECT_EQ(sh("find '" + f.local.path() + "' -name '.qtmconnect-part-*' | grep -q ."), 1)
      << "a temporary file was left";
}

TEST(JobMgrTest, ServerNamesThatLeaveTheFolderFailTheDownload) {
  for (const char* bad : {"..", "../evil", "a/b", "/abs"}) {
    SCOPED_TRACE(bad);
    plattest::ScratchDir outer;
    std::string dest = outer / "dest";
    mkdir(dest.c_str(), 0755);
    TransferFixture f;
    mkdir((f.remote / "tree").c_str(), 0755);
    f.mgr.download(dest.c_str(), "tree", true);
    f.timers.processTimers();
    f.step();  // DownloadFolder answered; ReqEntries sent
    (void)f.server.take();
    f.pipe.deliver(fopstest::message(
        "ReqEntriesResult", fopstest::WireWriter()
                                .list({fopstest::fileEntry("fine", 1), fopstest::fileEntry(bad, 4)})
                                .id(fops::makeId(1, 0))
                                .error("", "")));
    try {
      f.pipe.drain();
      f.run();
      ASSERT_EQ(f.rec.events.size(), 1u);
      EXPECT_EQ(f.rec.events[0].rfind("finished 1.0 Failed", 0), 0u) << f.rec.events[0];
    } catch (const fops::BadPath&) {
      // Refused by the protocol object as it reads the list: the session
      // ends with the error and nothing is made from the name.
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << e.type() << ": " << e.msg();
    }
    EXPECT_EQ(sh("find '" + outer.path() + "' -type f | grep -q ."), 1) << "a file was written";
  }
}

// A folder that cannot be written binds only a user that permission bits
// bind: as root, the case runs in a child under the nobody user.
const char* unprivilegedFlag() { return std::getenv("JOBMGR_UNPRIVILEGED"); }

TEST(JobMgrTest, UnwritableDestinationRunsUnprivileged) {
  if (unprivilegedFlag()) GTEST_SKIP() << "already the child";
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string command = "JOBMGR_UNPRIVILEGED=1 ";
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
    command += "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  command += std::string("'") + self + "' --gtest_filter='JobMgrUnprivileged.*' 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_TRUE(child);
  std::string output;
  char buf[4096];
  while (size_t got = fread(buf, 1, sizeof buf, child)) output.append(buf, got);
  EXPECT_EQ(pclose(child), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(JobMgrUnprivileged, DownloadsIntoAnUnwritableFolderFailAndStopTheServer) {
  if (!unprivilegedFlag()) GTEST_SKIP() << "runs in the unprivileged child";
  ASSERT_NE(geteuid(), 0u);
  TransferFixture f;
  writeFile(f.remote / "file", "data");
  makeTree(f.remote / "tree");
  std::string readOnly = f.local / "ro";
  mkdir(readOnly.c_str(), 0555);
  f.mgr.download(readOnly.c_str(), "file", false);
  f.mgr.download(readOnly.c_str(), "tree", true);
  f.run();
  ASSERT_EQ(f.rec.events.size(), 2u);
  EXPECT_EQ(f.rec.events[0].rfind("finished 0.1 Failed", 0), 0u) << f.rec.events[0];
  EXPECT_NE(f.rec.events[0].find("Permission denied"), std::string::npos) << f.rec.events[0];
  EXPECT_EQ(f.rec.events[1].rfind("finished 2.0 Failed", 0), 0u) << f.rec.events[1];
  // The server heard the receiver's cancel and sends nothing more.
  EXPECT_EQ(f.server.ended().at(fops::makeId(0, 1)), "cancelled");
  EXPECT_EQ(f.server.transfersInProgress(), 0u);
  EXPECT_EQ(sh("find '" + readOnly + "' -mindepth 1 | grep -q ."), 1) << "something was written";
  chmod(readOnly.c_str(), 0755);
}

}  // namespace
