// The server's side of file transfer (fops::SFopsProto on fops::LocalFileServer)
// on a scratch shared folder: fed raw requests a byte at a time, and joined
// to the viewer's own protocol object and job manager over a pipe that
// splits every message at every byte.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FopsPipe.h"
#include "RecordingClient.h"
#include "ScratchDir.h"
#include "WireBytes.h"
#include "fops/Beneath.h"
#include "fops/JobMgr.h"
#include "fops/LocalFileServer.h"
#include "fops/Path.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "rdr/Exceptions.h"

namespace {

using fopstest::message;
using fopstest::WireEntry;
using fopstest::WireReader;
using fopstest::WireWriter;
using Lines = std::vector<std::string>;

constexpr int kPriority = 30;
constexpr uint64_t kId = 0x0000000200000001ull;

// Sets FopsDir for the life of the object.
struct SharedFolder {
  explicit SharedFolder(const std::string& path) {
    EXPECT_TRUE(fops::fopsDirParam().setParam(path.c_str(), kPriority));
  }
  ~SharedFolder() { fops::fopsDirParam().unset(kPriority); }
};

struct Notes : fops::LocalFileServer::Callback {
  std::vector<int> values;
  void notify(uint8_t value) override { values.push_back(value); }
};

// Every file and folder below a folder, links as their targets' text, with
// contents and modes: equal before and after means nothing there changed.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  DIR* d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink(path.c_str(), target, sizeof target);
      out[name] = "link " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      out[name] = "dir " + std::to_string(st.st_mode & 07777);
      for (const auto& [k, v] : snapshot(path)) out[name + "/" + k] = v;
    } else {
      out[name] = "file " + std::to_string(st.st_mode & 07777) + " " + plattest::readFile(path);
    }
  }
  closedir(d);
  return out;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The outcome at the end of a reply, as "message|type" ("|" for success).
std::string outcome(const std::string& reply) {
  WireReader r(reply);
  std::string name = r.shortStr();
  if (name == "DirScanResult") {
    r.list();
  } else if (name == "CancelByReceiver") {
    r.id();
  } else if (name == "UploadFolderResult") {
    r.id();
    r.longStr();
  } else if (name == "DownloadFileResult" || name == "DownloadFolderResult") {
    r.id();
    r.entry();
  } else if (name == "ReqEntriesResult") {
    r.list();
    r.id();
  }
  auto [msg, type] = r.error();
  return msg + "|" + type;
}

// The helper's protocol object on a shared folder beside a folder outside
// it, with raw requests handed over a byte at a time.
struct ServerFixture {
  plattest::ScratchDir top;
  std::string shared = top / "shared";
  std::string outside = top / "outside";
  bool made = mkdir(shared.c_str(), 0755) == 0 && mkdir(outside.c_str(), 0755) == 0;
  SharedFolder fopsDir{shared};
  Notes notes;
  fopstest::FopsPipe pipe{nullptr, 1};
  fops::LocalFileServer server{&notes, &pipe};

  ServerFixture() { pipe.attach(&server.proto()); }
  // The replies to one request.
  Lines ask(const std::string& request) {
    pipe.clearWritten();
    pipe.deliver(request);
    pipe.drain();
    return pipe.written();
  }
  std::string askOne(const std::string& request) {
    Lines replies = ask(request);
    EXPECT_EQ(replies.size(), 1u) << "one reply";
    return replies.empty() ? std::string() : replies[0];
  }
};

std::string clientInit(int version) { return message("ClientInit", WireWriter().u8(version)); }

TEST(SFopsProto, ClientInitNegotiatesVersionThreeOrFourAndRefusesTwo) {
  struct Case {
    int client;
    int negotiated;
  } cases[] = {{3, 3}, {4, 4}, {9, 4}, {255, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    ServerFixture f;
    std::string reply = f.askOne(clientInit(c.client));
    WireReader r(reply);
    EXPECT_EQ(r.shortStr(), "ServerInit");
    EXPECT_EQ(r.u8(), c.negotiated);
    EXPECT_EQ(r.u8(), '/');
    EXPECT_EQ(r.u8(), 0);  // the shared folder is not the whole disk
    EXPECT_FALSE(r.longStr().empty());
    EXPECT_EQ(r.longStr(), "");  // the home folder is not inside it
    EXPECT_EQ(r.longStr(), "");
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(f.server.proto().version(), c.negotiated);
    EXPECT_TRUE(f.ask(message("ClientClose")).empty());
    EXPECT_EQ(f.notes.values, (std::vector<int>{1, 0}));
  }
  for (int client : {0, 1, 2}) {
    ServerFixture f;
    try {
      f.ask(clientInit(client));
      ADD_FAILURE() << "client version " << client << " accepted";
    } catch (const plat::ProtocolError& e) {
      EXPECT_STREQ(
          e.msg(),
          ("Protocol error: Invalid fops client version: " + std::to_string(client)).c_str());
      EXPECT_STREQ(e.type(), "ProtocolError");
    }
    EXPECT_TRUE(f.notes.values.empty());
  }
}

TEST(SFopsProto, WholeDiskAndHomeInsideTheSharedFolder) {
  plattest::ScratchDir top;
  std::string home = top / "home";
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  const char* oldHome = getenv("HOME");
  std::string saved = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  struct Case {
    std::string folder;
    int wholeDisk;
    std::string home;
  } cases[] = {{"/", 1, home.substr(1)}, {top.path(), 0, "home"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    SharedFolder fopsDir(c.folder);
    Notes notes;
    fopstest::FopsPipe pipe(nullptr, 1);
    fops::LocalFileServer server(&notes, &pipe);
    pipe.attach(&server.proto());
    pipe.deliver(clientInit(4));
    pipe.drain();
    ASSERT_EQ(pipe.written().size(), 1u);
    WireReader r(pipe.written()[0]);
    r.shortStr();
    r.u8();
    r.u8();
    EXPECT_EQ(r.u8(), c.wholeDisk);
    r.longStr();
    EXPECT_EQ(r.longStr(), c.home);
  }
  if (oldHome)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
}

// Each request that carries a path, with the path put in its place.
struct Request {
  const char* name;
  bool emptyAllowed;
  std::string (*make)(const std::string& path);
};

const Request kRequests[] = {
    {"DirScan", true,
     [](const std::string& p) { return message("DirScan", WireWriter().longStr(p).u8(1).u8(1)); }},
    {"UploadFile", true,
     [](const std::string& p) {
       return message("UploadFile",
                      WireWriter().id(kId).entry(fopstest::fileEntry("up.txt", 3)).longStr(p));
     }},
    {"UploadFolder", true,
     [](const std::string& p) {
       return message("UploadFolder",
                      WireWriter().id(kId).entry(fopstest::folderEntry("Up")).longStr(p));
     }},
    {"DownloadFile", false,
     [](const std::string& p) { return message("DownloadFile", WireWriter().id(kId).longStr(p)); }},
    {"DownloadFolder", false,
     [](const std::string& p) {
       return message("DownloadFolder", WireWriter().id(kId).longStr(p));
     }},
    {"ReqEntries", false,
     [](const std::string& p) { return message("ReqEntries", WireWriter().id(kId).longStr(p)); }},
    {"CreateFolder parent", true,
     [](const std::string& p) {
       return message("CreateFolder", WireWriter().longStr(p).longStr("New"));
     }},
    {"CreateFolder name", false,
     [](const std::string& p) {
       return message("CreateFolder", WireWriter().longStr("").longStr(p));
     }},
    {"DeleteFileOrFolder", false,
     [](const std::string& p) { return message("DeleteFileOrFolder", WireWriter().longStr(p)); }},
    {"RenameFileOrFolder from", false,
     [](const std::string& p) {
       return message("RenameFileOrFolder", WireWriter().longStr(p).longStr("renamed"));
     }},
    {"RenameFileOrFolder to", false,
     [](const std::string& p) {
       return message("RenameFileOrFolder", WireWriter().longStr("a/b").longStr(p));
     }},
};

TEST(SFopsProto, EveryPathIsCheckedBeforeAnythingIsDone) {
  struct Bad {
    std::string path;
    const char* fault;         // where empty elements are refused
    const char* faultIfEmpty;  // where they are allowed (null: the path passes)
  } bad[] = {
      {"", "Invalid path: empty", nullptr},
      {"/x", "Invalid path: starts with /", "Invalid path: starts with /"},
      {"/", "Invalid path: starts with /", "Invalid path: starts with /"},
      {"a/../b", "Invalid path: . or ..", "Invalid path: . or .."},
      {"..", "Invalid path: . or ..", "Invalid path: . or .."},
      {".", "Invalid path: . or ..", "Invalid path: . or .."},
      {"a//b", "Invalid path: empty", nullptr},
      {std::string("a\0/../../x", 10), "Invalid path: contains NUL", "Invalid path: contains NUL"},
      {"bad\xff", "Invalid path: bad UTF-8", "Invalid path: bad UTF-8"},
  };
  for (const Request& req : kRequests) {
    for (const Bad& b : bad) {
      SCOPED_TRACE(std::string(req.name) + " \"" + b.path + "\"");
      ServerFixture f;
      ASSERT_EQ(mkdir((f.shared + "/a").c_str(), 0755), 0);
      plattest::writeFile(f.shared + "/a/b", "ab");
      auto before = snapshot(f.top.path());
      bool single = std::string(req.name) == "CreateFolder name";
      const char* expected = req.emptyAllowed ? b.faultIfEmpty : b.fault;
      // A new folder's name is one element: a '/' is refused as such.
      if (single && b.path.find('/') != std::string::npos && b.path.find('\0') == std::string::npos)
        expected = "Invalid path: element contains /";
      if (!expected) continue;  // a path that passes; disk errors are other tests'
      Lines replies = f.ask(req.make(b.path));
      ASSERT_EQ(replies.size(), 1u);
      EXPECT_EQ(outcome(replies[0]), std::string(expected) + "|BadPath");
      EXPECT_EQ(snapshot(f.top.path()), before) << "nothing on disk changed";
    }
  }
}

TEST(SFopsProto, OverLongTextsEndTheChannelWithoutAllocating) {
  for (const Request& req : kRequests) {
    SCOPED_TRACE(req.name);
    ServerFixture f;
    // 10240 bytes are read (and refused by the disk, a name is at most 255).
    EXPECT_NO_THROW(f.ask(req.make(std::string(10240, 'n'))));
    try {
      f.ask(req.make(std::string(10241, 'n')));
      ADD_FAILURE() << "a 10241-byte text was read";
    } catch (const rdr::StringTooLongException& e) {
      EXPECT_STREQ(e.msg(), "String exceeds maximum length");
    }
  }
  // A length that would need 4 GiB is refused from its four bytes.
  ServerFixture f;
  EXPECT_THROW(f.ask(message("DownloadFile", WireWriter().id(kId).u32(0xffffffffu))),
               rdr::StringTooLongException);
}

TEST(SFopsProto, UploadedNamesAreOneElementInTheDestination) {
  const char* names[] = {"../x", "a/b", "..", ".", "", "/abs"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ServerFixture f;
    ASSERT_EQ(mkdir((f.shared + "/d").c_str(), 0755), 0);
    auto before = snapshot(f.top.path());
    std::string file = f.askOne(message(
        "UploadFile", WireWriter().id(kId).entry(fopstest::fileEntry(name, 1)).longStr("d")));
    EXPECT_EQ(WireReader(file).shortStr(), "CancelByReceiver");
    EXPECT_EQ(outcome(file).substr(outcome(file).size() - 8), "|BadPath") << outcome(file);
    std::string folder = f.askOne(message(
        "UploadFolder", WireWriter().id(kId).entry(fopstest::folderEntry(name)).longStr("d")));
    EXPECT_EQ(WireReader(folder).shortStr(), "UploadFolderResult");
    EXPECT_EQ(outcome(folder).substr(outcome(folder).size() - 8), "|BadPath") << outcome(folder);
    EXPECT_EQ(snapshot(f.top.path()), before);
  }
}

TEST(SFopsProto, UploadedFolderTakesTheNextFreeNumberedName) {
  ServerFixture f;
  ASSERT_EQ(mkdir((f.shared + "/Photos").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((f.shared + "/a.b").c_str(), 0755), 0);
  struct Case {
    const char* name;
    const char* made;
  } cases[] = {{"Photos", "Photos(1)"}, {"Photos", "Photos(2)"}, {"a.b", "a(1).b"}, {"New", "New"}};
  for (const Case& c : cases) {
    std::string reply = f.askOne(message(
        "UploadFolder", WireWriter().id(kId).entry(fopstest::folderEntry(c.name)).longStr("")));
    WireReader r(reply);
    r.shortStr();
    r.id();
    EXPECT_EQ(r.longStr(), c.made);
    EXPECT_EQ(r.error(), (std::pair<std::string, std::string>{"", ""}));
    EXPECT_TRUE(exists(f.shared + "/" + c.made));
  }
}

TEST(SFopsProto, VersionThreeFieldsAreReadAndEchoed) {
  ServerFixture f;
  f.askOne(clientInit(3));
  ASSERT_EQ(mkdir((f.shared + "/d").c_str(), 0755), 0);
  plattest::writeFile(f.shared + "/d/f", "12345");
  // "DownloadFolderResult" carries the tree's size before the entry, the
  // extra text after it.
  std::string folder =
      f.askOne(message("DownloadFolder", WireWriter().id(kId).longStr("d").longStr("peer")));
  WireReader r(folder);
  EXPECT_EQ(r.shortStr(), "DownloadFolderResult");
  EXPECT_EQ(r.id(), kId);
  EXPECT_EQ(r.u64(), 5u);
  EXPECT_EQ(r.entry().name, "d");
  EXPECT_EQ(r.longStr(), "peer");
  EXPECT_EQ(r.error(), (std::pair<std::string, std::string>{"", ""}));
  EXPECT_TRUE(r.atEnd());
  std::string file =
      f.askOne(message("DownloadFile", WireWriter().id(kId + 1).longStr("d/f").longStr("peer")));
  WireReader rf(file);
  EXPECT_EQ(rf.shortStr(), "DownloadFileResult");
  EXPECT_EQ(rf.id(), kId + 1);
  EXPECT_EQ(rf.longStr(), "d/f");
  EXPECT_EQ(rf.longStr(), "peer");
  EXPECT_EQ(rf.entry().size, 5u);
  rf.error();
  EXPECT_TRUE(rf.atEnd());
  std::string up = f.askOne(message(
      "UploadFolder",
      WireWriter().id(kId).longStr("extra!").entry(fopstest::folderEntry("U")).longStr("d")));
  WireReader ru(up);
  EXPECT_EQ(ru.shortStr(), "UploadFolderResult");
  ru.id();
  EXPECT_EQ(ru.longStr(), "extra!");
  EXPECT_EQ(ru.entry().name, "U");
  EXPECT_EQ(ru.longStr(), "d/U");
  ru.error();
  EXPECT_TRUE(ru.atEnd());
  std::string entries =
      f.askOne(message("ReqEntries", WireWriter().id(kId).longStr("d").longStr("x")));
  WireReader re(entries);
  EXPECT_EQ(re.shortStr(), "ReqEntriesResult");
  EXPECT_EQ(re.list().size(), 2u);
  re.id();
  EXPECT_EQ(re.longStr(), "d");
  EXPECT_EQ(re.longStr(), "x");
  re.error();
  EXPECT_TRUE(re.atEnd());
  // An upload's version-3 text is read and dropped: the next field is the destination.
  Lines cancel = f.ask(message(
      "UploadFile",
      WireWriter().id(kId + 2).entry(fopstest::fileEntry("g", 0)).longStr("g").longStr("d")));
  ASSERT_FALSE(cancel.empty());
  EXPECT_EQ(WireReader(cancel[0]).shortStr(), "Complete");
  EXPECT_EQ(plattest::readFile(f.shared + "/d/g"), "");
}

TEST(SFopsProto, UnknownMessagesAreSkipped) {
  ServerFixture f;
  EXPECT_TRUE(f.ask(message("NoSuchMessage", WireWriter().u32(7).longStr("whatever"))).empty());
  EXPECT_EQ(WireReader(f.askOne(clientInit(4))).shortStr(), "ServerInit");
}

// Links inside the shared folder that lead out of it, and one that stays.
struct LinkFixture : ServerFixture {
  LinkFixture() {
    plattest::writeFile(outside + "/secret", "SECRET-CONTENT");
    EXPECT_EQ(mkdir((outside + "/sub").c_str(), 0755), 0);
    plattest::writeFile(outside + "/sub/deep", "deep");
    EXPECT_EQ(mkdir((shared + "/in").c_str(), 0755), 0);
    plattest::writeFile(shared + "/in/file", "inside");
    EXPECT_EQ(symlink("../outside", (shared + "/up").c_str()), 0);
    EXPECT_EQ(symlink(outside.c_str(), (shared + "/abs").c_str()), 0);
    EXPECT_EQ(symlink("/etc", (shared + "/etc").c_str()), 0);
    EXPECT_EQ(symlink((outside + "/secret").c_str(), (shared + "/secret").c_str()), 0);
    EXPECT_EQ(symlink("in/file", (shared + "/inner").c_str()), 0);
  }
};

TEST(SFopsProto, LinksOutOfTheSharedFolderLeadNowhere) {
  for (bool openat2 : {true, false}) {
    SCOPED_TRACE(openat2 ? "openat2" : "element by element");
    fops::setBeneathUsesOpenat2(openat2);
    LinkFixture f;
    auto outsideBefore = snapshot(f.outside);
    // Reads and listings through each link that leaves.
    for (const char* via : {"up", "abs", "etc"}) {
      SCOPED_TRACE(via);
      std::string v = via;
      std::string target = v == "etc" ? "passwd" : "secret";
      for (const std::string& request :
           {message("DirScan", WireWriter().longStr(v).u8(1).u8(1)),
            message("ReqEntries", WireWriter().id(kId).longStr(v)),
            message("DownloadFolder", WireWriter().id(kId).longStr(v)),
            message("DownloadFile", WireWriter().id(kId).longStr(v + "/" + target)),
            message("DownloadFolder", WireWriter().id(kId).longStr(v + "/sub"))}) {
        std::string reply = f.askOne(request);
        EXPECT_NE(outcome(reply), "|") << WireReader(reply).shortStr() << " succeeded";
        EXPECT_EQ(reply.find("SECRET-CONTENT"), std::string::npos);
        EXPECT_EQ(reply.find("deep"), std::string::npos);
        EXPECT_EQ(reply.find("root:"), std::string::npos);
      }
      if (v == "etc") continue;  // never written to, not even by a failing test
      // Writes through it.
      EXPECT_EQ(WireReader(f.askOne(message(
                               "UploadFile",
                               WireWriter().id(kId).entry(fopstest::fileEntry("w", 1)).longStr(v))))
                    .shortStr(),
                "CancelByReceiver");
      EXPECT_NE(
          outcome(f.askOne(message(
              "UploadFolder", WireWriter().id(kId).entry(fopstest::folderEntry("W")).longStr(v)))),
          "|");
      EXPECT_NE(outcome(f.askOne(message("CreateFolder", WireWriter().longStr(v).longStr("made")))),
                "|");
      EXPECT_NE(
          outcome(f.askOne(message("DeleteFileOrFolder", WireWriter().longStr(v + "/secret")))),
          "|");
      EXPECT_NE(outcome(f.askOne(message("RenameFileOrFolder",
                                         WireWriter().longStr(v + "/secret").longStr("stolen")))),
                "|");
      EXPECT_NE(outcome(f.askOne(message("RenameFileOrFolder",
                                         WireWriter().longStr("in/file").longStr(v + "/planted")))),
                "|");
    }
    // The link to a file outside is no file of the folder; the viewer is
    // told it may not go there, not that its file system lacks something.
    for (const char* path : {"secret", "up/secret", "abs/secret"}) {
      SCOPED_TRACE(path);
      const std::string got =
          outcome(f.askOne(message("DownloadFile", WireWriter().id(kId).longStr(path))));
      EXPECT_EQ(got.substr(got.find('|')), "|System-13") << got;
    }
    // The root's listing leaves out every link that leads away; one that
    // stays inside is listed with openat2 (the fallback follows none).
    std::string listing = f.askOne(message("DirScan", WireWriter().longStr("").u8(1).u8(1)));
    WireReader r(listing);
    r.shortStr();
    Lines names;
    for (const WireEntry& e : r.list()) names.push_back(e.name.value_or("<none>"));
    EXPECT_EQ(names, openat2 ? (Lines{"in", "inner"}) : (Lines{"in"}));
    EXPECT_EQ(r.error(), (std::pair<std::string, std::string>{"", ""}));
    if (openat2) {
      std::string inner = f.askOne(message("DownloadFile", WireWriter().id(kId).longStr("inner")));
      EXPECT_EQ(outcome(inner), "|");
      EXPECT_TRUE(f.server.sender().sending(kId));
      f.server.sender().cancel(kId, plat::Exception("done"));
    }
    // Deleting and renaming a link acts on the link, inside the folder.
    EXPECT_EQ(outcome(f.askOne(message("DeleteFileOrFolder", WireWriter().longStr("up")))), "|");
    EXPECT_EQ(outcome(f.askOne(
                  message("RenameFileOrFolder", WireWriter().longStr("abs").longStr("moved")))),
              "|");
    EXPECT_EQ(outcome(f.askOne(message("DeleteFileOrFolder", WireWriter().longStr("moved")))), "|");
    EXPECT_EQ(outcome(f.askOne(message("DeleteFileOrFolder", WireWriter().longStr("secret")))),
              "|");
    EXPECT_FALSE(exists(f.shared + "/up"));
    EXPECT_FALSE(exists(f.shared + "/moved"));
    EXPECT_EQ(snapshot(f.outside), outsideBefore) << "nothing outside changed";
    fops::setBeneathUsesOpenat2(true);
  }
}

// The viewer's job manager (with its CFopsProto) joined in memory to the
// server on a shared folder; each side reads the other's messages split
// into pieces of `piece` bytes. A viewer of version 3 is played by
// rewriting the version its "ClientInit" offers.
struct ViewerLink : fops::JobMgr::Callback, fops::JobCallback {
  plat::TimerManager timers;
  plattest::ScratchDir local;
  plattest::ScratchDir top;
  std::string shared = top / "shared";
  bool made = mkdir(shared.c_str(), 0755) == 0;
  SharedFolder fopsDir{shared};
  Notes notes;
  fopstest::FopsPipe serverPipe;
  fopstest::FopsPipe viewerPipe;
  fops::LocalFileServer server{&notes, &serverPipe};
  fopstest::RecordingClient dirResults;
  fops::JobMgr mgr{&viewerPipe, this, this};
  int clientVersion;
  Lines events;

  explicit ViewerLink(size_t piece, int version = 4)
      : serverPipe(nullptr, piece), viewerPipe(nullptr, piece), clientVersion(version) {
    serverPipe.attach(&server.proto());
    viewerPipe.attach(&mgr.proto());
  }
  void serverReady() override { events.push_back("ready"); }
  void sessionClosed(bool failed) override { events.push_back("closed"); }
  fops::DirActions::Callback& dirActionsCallback() override { return dirResults; }
  void jobChanged(const fops::Job&) override {}
  void jobFinished(const fops::Job& job, fops::JobStatus status,
                   const plat::Exception& error) override {
    static const char* names[] = {"Completed", "Cancelled", "Failed"};
    events.push_back(std::string(names[static_cast<int>(status)]) + " " +
                     job.info().de.name.c_str() + " " + fops::ResultText(error).c_str());
  }
  // Carries messages both ways until neither side has more to say.
  void run() {
    for (int idle = 0; idle < 2;) {
      bool moved = false;
      Lines fromViewer = viewerPipe.written(), fromServer = serverPipe.written();
      viewerPipe.clearWritten();
      serverPipe.clearWritten();
      for (std::string m : fromViewer) {
        if (m.compare(0, 11, std::string("\x0a") + "ClientInit") == 0)
          m.back() = static_cast<char>(clientVersion);
        serverPipe.deliver(m);
        moved = true;
      }
      for (const std::string& m : fromServer) {
        viewerPipe.deliver(m);
        moved = true;
      }
      serverPipe.drain();
      viewerPipe.drain();
      timers.processTimers();
      mgr.writeReady();
      server.sender().writeReady();
      moved = moved || !viewerPipe.written().empty() || !serverPipe.written().empty();
      idle = moved ? 0 : idle + 1;
    }
  }
  std::string remote(const std::string& rel) const { return shared + "/" + rel; }
};

int sh(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string bytes(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(seed + i * 7 + i / 251);
  return s;
}

TEST(SFopsProtoWithViewer, TransfersAndFolderActionsAtVersionsThreeAndFour) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    ViewerLink link(1, version);
    link.mgr.proto().setSession(true);
    link.run();
    ASSERT_EQ(link.events, Lines{"ready"});
    EXPECT_EQ(link.mgr.proto().serverVersion(), static_cast<uint32_t>(version));
    EXPECT_EQ(link.notes.values, std::vector<int>{1});
    // A tree with sub-folders, an empty folder and an empty file on each side.
    ASSERT_EQ(sh("mkdir -p '" + link.remote("tree/a/b") + "' '" + link.remote("tree/empty") +
                 "' '" + link.local / "up/x/y" + "' '" + link.local / "up/none" + "'"),
              0);
    plattest::writeFile(link.remote("tree/a/r"), bytes(3000, 'r'));
    plattest::writeFile(link.remote("tree/a/b/deep"), "deep");
    plattest::writeFile(link.remote("tree/zero"), "");
    plattest::writeFile(link.remote("two.txt"), bytes(2500, 't'));
    plattest::writeFile(link.local / "up/x/l", bytes(2000, 'l'));
    plattest::writeFile(link.local / "up/x/y/zero", "");
    plattest::writeFile(link.local / "one.txt", bytes(1500, 'o'));
    link.mgr.download(link.local.path().c_str(), "tree", true);
    link.mgr.download(link.local.path().c_str(), "two.txt", false);
    link.mgr.upload((link.local / "up").c_str(), "");
    link.mgr.upload((link.local / "one.txt").c_str(), "");
    link.run();
    EXPECT_EQ(link.events.size(), 5u);
    for (size_t i = 1; i < link.events.size(); i++)
      EXPECT_EQ(link.events[i].substr(0, 10), "Completed ") << link.events[i];
    EXPECT_EQ(sh("diff -r '" + link.remote("tree") + "' '" + link.local / "tree" + "' >&2"), 0);
    EXPECT_EQ(sh("diff -r '" + link.local / "up" + "' '" + link.remote("up") + "' >&2"), 0);
    EXPECT_EQ(plattest::readFile(link.remote("one.txt")), bytes(1500, 'o'));
    EXPECT_EQ(plattest::readFile(link.local / "two.txt"), bytes(2500, 't'));

    // The same again: the server keeps what is there and takes free names.
    link.mgr.upload((link.local / "up").c_str(), "");
    link.mgr.upload((link.local / "one.txt").c_str(), "");
    link.run();
    EXPECT_TRUE(exists(link.remote("up(1)/x/l")));
    EXPECT_EQ(plattest::readFile(link.remote("one(1).txt")), bytes(1500, 'o'));

    // Folder actions through the viewer's protocol object.
    fopstest::RecordingClient& r = link.dirResults;
    link.mgr.proto().dirScan("", true, true);
    link.mgr.proto().createFolder("tree", "made");
    link.mgr.proto().renameFileOrFolder("two.txt", "three.txt");
    link.mgr.proto().deleteFileOrFolder("tree/a");
    link.run();
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[0].substr(0, 5), "scan ") << r.events[0];
    EXPECT_NE(r.events[0].find("[tree,up,up(1),one.txt,one(1).txt,two.txt]"), std::string::npos)
        << r.events[0];
    EXPECT_TRUE(exists(link.remote("tree/made")));
    EXPECT_TRUE(exists(link.remote("three.txt")));
    EXPECT_FALSE(exists(link.remote("two.txt")));
    EXPECT_FALSE(exists(link.remote("tree/a")));
    for (size_t i = 1; i < 4; i++)
      EXPECT_NE(r.events[i].find(" ok"), std::string::npos) << r.events[i];

    link.mgr.proto().setSession(false);
    link.run();
    EXPECT_EQ(link.notes.values, (std::vector<int>{1, 0}));
  }
}

// Larger files in pieces that split every chunk and header: positions and
// windows beyond the first.
TEST(SFopsProtoWithViewer, FilesOfSeveralWindowsBothWays) {
  ViewerLink link(65537);
  link.mgr.proto().setSession(true);
  link.run();
  const std::string big = bytes(5 * 1048576 + 3, 'b');
  plattest::writeFile(link.remote("big"), big);
  plattest::writeFile(link.local / "big-up", big);
  link.mgr.download(link.local.path().c_str(), "big", false);
  link.mgr.upload((link.local / "big-up").c_str(), "");
  link.run();
  // The two run side by side: either may end first.
  Lines events = link.events;
  if (events.size() > 1) std::sort(events.begin() + 1, events.end());
  EXPECT_EQ(events, (Lines{"ready", "Completed big ok", "Completed big-up ok"}));
  EXPECT_TRUE(plattest::readFile(link.local / "big") == big);
  EXPECT_TRUE(plattest::readFile(link.remote("big-up")) == big);
}

}  // namespace
