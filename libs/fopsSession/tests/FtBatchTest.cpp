// The "-ft" batch as the running session carries it out: the commands a
// second start sends, the requests they make of the manager, and the first
// error that ends the batch. Its bytes are also the fuzz target's seeds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "FopsPipe.h"
#include "FuzzCorpus.h"
#include "RecordingClient.h"
#include "ScratchDir.h"
#include "WireBytes.h"
#include "fops/JobMgr.h"
#include "fopsSession/CFopsCtrlComms.h"
#include "plat/Timer.h"
#include "rdr/MemInStream.h"

namespace {

using Lines = std::vector<std::string>;

// Stands in for the module: it takes the manager's callbacks and keeps a line for each job report.
// No timers are processed in the test, so a queued job doesn't move on and reports itself just
// once.
struct Owner : fops::JobMgr::Callback, fops::JobCallback {
  fopstest::RecordingClient results;
  Lines jobs;
  void serverReady() override {}
  void sessionClosed(bool) override {}
  fops::DirActions::Callback& dirActionsCallback() override { return results; }
  // "up LOCAL>REMOTE_FOLDER" or "down REMOTE>LOCAL_FOLDER", root-relative.
  void jobChanged(const fops::Job& job) override {
    const fops::JobInfo& i = job.info();
    // A download is shown by its remote path and local folder, an upload by its local path and
    // remote folder, so each line reads from source to target.
    jobs.push_back(i.isDownload
                       ? "down " + std::string(i.remotePath().c_str()) + ">" + i.localDir.c_str()
                       : "up " + std::string(i.localPath().c_str()) + ">" + i.remoteDir.c_str());
  }
  void jobFinished(const fops::Job&, fops::JobStatus, const plat::Exception&) override {}
};

// Builds the batch's bytes: the sender's working folder first, then every word, each as a long
// string. There is no count of words; the batch ends where the bytes end, which is why a command
// cut short fails by running out of input.
std::string batch(const std::string& cwd, const Lines& words) {
  fopstest::WireWriter w;
  w.longStr(cwd);
  for (const std::string& word : words) w.longStr(word);
  return w.bytes();
}

struct Case {
  const char* what;
  Lines words;
  Lines requests;     // folder requests sent, "Name path..."
  Lines jobs;         // transfers queued, "up LOCAL>REMOTE" or "down REMOTE>LOCAL"
  const char* error;  // the message of the error that ends the batch, or ""
};

// Paths below are relative to the scratch folder "@".
std::vector<Case> cases() {
  // Command words match in any case, as do "file" and "dir". "-create a/b/c" splits at the last
  // slash into parent "a/b" and name "c"; "top" has an empty parent, hence the two spaces in its
  // request. Local names are resolved against the batch's working folder, so "." gives "@" and
  // "sub" gives "@/sub". What was requested before an error stays requested.
  return {
      {"delete", {"-delete", "docs/old.txt"}, {"DeleteFileOrFolder docs/old.txt"}, {}, ""},
      {"create in a folder and in the root",
       {"-create", "a/b/c", "-CREATE", "top"},
       {"CreateFolder a/b c", "CreateFolder  top"},
       {},
       ""},
      {"rename", {"-Rename", "x", "y/z"}, {"RenameFileOrFolder x y/z"}, {}, ""},
      {"send relative and absolute",
       {"-send", "f.txt", "incoming", "-send", "@/f.txt", ""},
       {},
       {"up @/f.txt>incoming", "up @/f.txt>"},
       ""},
      {"receive a file and a folder",
       {"-receive", "file", "r/one.txt", ".", "-receive", "DIR", "tree", "sub"},
       {},
       {"down r/one.txt>@", "down tree>@/sub"},
       ""},
      {"a dot is no remote folder", {"-send", "f.txt", "."}, {}, {}, "Invalid path: . or .."},
      {"an absolute remote path", {"-delete", "/etc"}, {}, {}, "Invalid path: starts with /"},
      {"the first error ends the batch",
       {"-delete", "a", "-copy", "-delete", "c"},
       {"DeleteFileOrFolder a"},
       {},
       "Unknown FT command -copy"},
      {"a bad receive word",
       {"-receive", "blob", "r", "."},
       {},
       {},
       "Assertion '!strcasecmp(word.c_str(), \"file\")' failed"},
      {"a command word over 10 bytes",
       {"-deleteeeeee", "a"},
       {},
       {},
       "String exceeds maximum length"},
      {"words missing", {"-rename", "a"}, {}, {}, "End of in-memory input stream"},
  };
}

TEST(FtBatchTest, CommandsBecomeRequestsUntilTheFirstError) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    plat::TimerManager timers;
    plattest::ScratchDir scratch;
    // The batch's working folder needs the file that the send cases name and the folder that a
    // receive case downloads into.
    plattest::writeFile(scratch / "f.txt", "f");
    ASSERT_EQ(mkdir((scratch / "sub").c_str(), 0700), 0);
    Owner owner;
    fopstest::FopsPipe pipe(nullptr);
    fops::JobMgr mgr(&pipe, &owner, &owner);
    Lines words;
    for (std::string w : c.words) {
      // Only a leading "@" stands for the scratch folder, as in "@/f.txt".
      if (w.rfind("@", 0) == 0) w.replace(0, 1, scratch.path());
      words.push_back(w);
    }
    const std::string bytes = batch(scratch.path(), words);
    rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::string error;
    try {
      fops::runFtBatch(mgr, in);
    } catch (const plat::Exception& e) {
      error = e.msg();
    }
    // The expected text may be just part of the message, but a case without an error requires that
    // nothing was thrown.
    if (*c.error)
      EXPECT_NE(error.find(c.error), std::string::npos) << "[" << error << "]";
    else
      EXPECT_EQ(error, "");
    Lines requests;
    for (const std::string& m : pipe.written()) {
      // Each message is a short string with the request's name, then long strings up to its end.
      // An empty path still adds its space to the line.
      fopstest::WireReader r(m);
      std::string line = r.shortStr();
      while (!r.atEnd()) line += " " + r.longStr();
      requests.push_back(line);
    }
    EXPECT_EQ(requests, c.requests);
    // The queued jobs, with the scratch folder written as "@".
    const std::string rel = scratch.path().substr(1);
    Lines jobs;
    for (std::string j : owner.jobs) {
      // Jobs hold local paths without the leading slash, so that form is searched for. The loop
      // ends because "@" can't contain the folder's path.
      for (size_t p; (p = j.find(rel)) != std::string::npos;) j.replace(p, rel.size(), "@");
      jobs.push_back(j);
    }
    EXPECT_EQ(jobs, c.jobs);
  }
}

TEST(FtBatchTest, SeedsAreTheTablesBatches) {
  plattest::Corpus corpus;
  int n = 0;
  // Uses a fixed folder and leaves "@" as it is, so the bytes are the same on every run. Seeds are
  // named by position: a case inserted in the middle renames those after it.
  for (const Case& c : cases()) corpus["case" + std::to_string(n++)] = batch("/tmp", c.words);
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/libs/fopsSession/fuzz/corpus/FtBatchFuzz", corpus);
}

}  // namespace
