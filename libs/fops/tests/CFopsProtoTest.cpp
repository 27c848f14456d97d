#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "MessageTable.h"
#include "fops/Path.h"
#include "plat/Exception.h"

namespace {

using fopstest::ClientFixture;
using fopstest::message;
using fopstest::WireEntry;
using fopstest::WireWriter;
using Lines = std::vector<std::string>;

constexpr uint64_t kId = fopstest::kTableId;
const WireEntry kFile = fopstest::fileEntry("b.txt", 5);
const WireEntry kFolder = fopstest::folderEntry("Docs");

// Each message is delivered in two parts, split at every byte, followed by
// two more messages: the owner hears the same, and the followers arrive.
TEST(CFopsProto, EveryMessageReadSplitAtEveryByte) {
  const std::string followers = fopstest::frame(message("Complete", WireWriter().id(7))) +
                                fopstest::frame(message("DataReq", WireWriter().id(8).u64(9)));
  for (const fopstest::ReadRow& row : fopstest::readRows()) {
    SCOPED_TRACE(row.label);
    const std::string bytes = fopstest::frame(row.message) + followers;
    Lines expected = row.events;
    expected.push_back("complete 7.0");
    expected.push_back("dataReq 8.0 9");
    for (size_t cut = 0; cut <= bytes.size(); cut++) {
      ClientFixture c;
      if (row.version == 3) c.negotiate(3);
      row.setup(c.proto);
      c.rec.events.clear();
      c.pipe.deliverRaw(bytes.substr(0, cut));
      c.pipe.drain();
      c.pipe.deliverRaw(bytes.substr(cut));
      c.pipe.drain();
      ASSERT_EQ(c.rec.events, expected) << "cut at " << cut;
      ASSERT_TRUE(c.pipe.betweenMessages());
    }
  }
}

TEST(CFopsProto, EveryMessageWritten) {
  for (const fopstest::WriteRow& row : fopstest::writeRows()) {
    SCOPED_TRACE(row.label);
    ClientFixture c;
    if (row.version) c.negotiate(row.version);
    row.action(c.proto);
    ASSERT_EQ(c.pipe.written().size(), 1u);
    EXPECT_EQ(c.pipe.written()[0], row.expected);
  }
}

// The text of the error a delivery raises, "" when none.
std::string errorOf(ClientFixture& c, const std::string& msg) {
  try {
    c.deliver(msg);
  } catch (const plat::Exception& e) {
    return std::string(e.type()) + ": " + e.msg();
  }
  return "";
}

TEST(CFopsProto, ServerInitVersionsAndFields) {
  for (int version : {0, 1, 2, 5, 255}) {
    ClientFixture c;
    c.proto.setSession(true);
    EXPECT_EQ(
        errorOf(c, ClientFixture::serverInit(version)),
        "ProtocolError: Protocol error: Invalid fops server version " + std::to_string(version));
    EXPECT_TRUE(c.rec.events.empty());
  }

  ClientFixture c;
  c.proto.setSession(true);
  c.deliver(message("ServerInit", WireWriter()
                                      .u8(3)
                                      .u8('/')
                                      .u8(7)
                                      .longStr("mac")
                                      .longStr("Users/me")
                                      .longStr("Users/me/Desktop")));
  EXPECT_EQ(c.rec.events, Lines{"ready"});
  EXPECT_EQ(c.proto.serverVersion(), 3u);
  EXPECT_EQ(c.proto.separator(), '/');
  EXPECT_TRUE(c.proto.wholeFileSystem());
  EXPECT_STREQ(c.proto.hostName(), "mac");
  EXPECT_STREQ(c.proto.homeFolder(), "Users/me");
  EXPECT_STREQ(c.proto.desktopFolder(), "Users/me/Desktop");

  // Folders outside the root come empty; a path that is not relative is refused.
  ClientFixture d;
  d.deliver(ClientFixture::serverInit(4, "", ""));
  EXPECT_FALSE(d.proto.wholeFileSystem());
  ClientFixture e;
  EXPECT_EQ(errorOf(e, ClientFixture::serverInit(4, "/Users/me", "")),
            "BadPath: Invalid path: starts with /");
  ClientFixture f;
  EXPECT_EQ(errorOf(f, ClientFixture::serverInit(4, "", "a/../b")),
            "BadPath: Invalid path: . or ..");
  EXPECT_TRUE(f.rec.events.empty());
}

TEST(CFopsProto, StartingTwiceSendsOneClientInit) {
  ClientFixture c;
  EXPECT_TRUE(c.proto.setSession(true));
  EXPECT_FALSE(c.proto.setSession(true));
  EXPECT_TRUE(c.proto.sessionStarted());
  EXPECT_TRUE(c.proto.setSession(false));
  EXPECT_FALSE(c.proto.setSession(false));
  EXPECT_EQ(c.pipe.written(),
            (Lines{message("ClientInit", WireWriter().u8(4)), message("ClientClose")}));
}

TEST(CFopsProto, ServerCloseEndsTheSession) {
  ClientFixture c;
  c.negotiate(4);
  EXPECT_TRUE(c.proto.sessionStarted());
  c.deliver(message("FopsFailed"));
  EXPECT_FALSE(c.proto.sessionStarted());
  // Starting again is a change once more.
  EXPECT_TRUE(c.proto.setSession(true));
}

TEST(CFopsProto, ResultsWithoutARequestAreProtocolErrors) {
  const struct {
    const char* label;
    std::string message;
    const char* error;
  } cases[] = {
      {"root", message("GetRootResult", WireWriter().entry(fopstest::folderEntry("Root"))),
       "Bad getRootResult"},
      {"scan", message("DirScanResult", WireWriter().list({}).error()), "Bad dirScanResult"},
      {"create", message("CreateFolderResult", WireWriter().error()), "Bad createDirResult"},
      {"delete", message("DeleteFileOrFolderResult", WireWriter().error()), "Bad deletePathResult"},
      {"rename", message("RenameFileOrFolderResult", WireWriter().error()), "Bad renamePathResult"},
      {"upload", message("UploadFolderResult", WireWriter().id(kId).longStr("Docs").error()),
       "Bad dir upload id=1.2"},
      {"file", message("DownloadFileResult", WireWriter().id(kId).entry(kFile).error()),
       "Bad file download id=1.2"},
      {"folder", message("DownloadFolderResult", WireWriter().id(kId).entry(kFolder).error()),
       "Bad dir download id=1.2"},
      {"entries", message("ReqEntriesResult", WireWriter().list({}).id(kId).error()),
       "Bad dir download entries id=1.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ClientFixture f;
    f.negotiate(4);
    EXPECT_EQ(errorOf(f, c.message), std::string("ProtocolError: Protocol error: ") + c.error);
    EXPECT_TRUE(f.rec.events.empty());
  }
}

// Each answer is taken once: a second one for the same request is refused.
TEST(CFopsProto, EachRequestTakesOneAnswer) {
  ClientFixture c;
  c.negotiate(4);
  c.proto.getRoot();
  c.proto.dirScan("", true, true);
  c.proto.downloadFile(kId, "b.txt");
  const std::string root =
      message("GetRootResult", WireWriter().entry(fopstest::folderEntry("Root")));
  const std::string scan = message("DirScanResult", WireWriter().list({}).error());
  const std::string file = message("DownloadFileResult", WireWriter().id(kId).entry(kFile).error());
  c.deliver({root, scan, file});
  EXPECT_EQ(c.rec.events.size(), 3u);
  EXPECT_EQ(errorOf(c, root), "ProtocolError: Protocol error: Bad getRootResult");
  ClientFixture d;
  d.negotiate(4);
  d.proto.dirScan("", true, true);
  d.deliver(scan);
  EXPECT_EQ(errorOf(d, scan), "ProtocolError: Protocol error: Bad dirScanResult");
  ClientFixture e;
  e.negotiate(4);
  e.proto.downloadFile(kId, "b.txt");
  e.deliver(file);
  EXPECT_EQ(errorOf(e, file), "ProtocolError: Protocol error: Bad file download id=1.2");
}

TEST(CFopsProto, ResultsWithoutIdsAnswerInTheOrderSent) {
  ClientFixture c;
  c.negotiate(4);
  c.proto.createFolder("", "New");
  c.proto.createFolder("a/b", "New");
  c.proto.deleteFileOrFolder("one");
  c.proto.deleteFileOrFolder("two");
  c.proto.renameFileOrFolder("a", "b");
  c.proto.renameFileOrFolder("c", "d");
  c.proto.getRoot();
  c.proto.getRoot();
  c.deliver({message("CreateFolderResult", WireWriter().error()),
             message("DeleteFileOrFolderResult", WireWriter().error("x", "")),
             message("CreateFolderResult", WireWriter().error("File exists", "System-17")),
             message("RenameFileOrFolderResult", WireWriter().error()),
             message("DeleteFileOrFolderResult", WireWriter().error()),
             message("RenameFileOrFolderResult", WireWriter().error()),
             message("GetRootResult", WireWriter().entry(fopstest::folderEntry("R1"))),
             message("GetRootResult", WireWriter().entry(fopstest::folderEntry("R2")))});
  EXPECT_EQ(c.rec.events,
            (Lines{"create New ok", "delete one x", "create a/b/New [System-17] File exists",
                   "rename a b ok", "delete two ok", "rename c d ok", "root R1 flags=1",
                   "root R2 flags=1"}));
}

TEST(CFopsProto, UploadedFolderMustLieWithinTheDestination) {
  const struct {
    const char* destination;
    const char* path;
    bool failed;  // the result carries an error
    const char* error;
  } cases[] = {
      {"Docs", "Docs/New", false, nullptr},
      {"Docs", "Docs/a/b", false, nullptr},
      {"Docs", "Docs", false, nullptr},
      {"", "New", false, nullptr},
      // A byte prefix is not enough: the folder must lie below the destination.
      {"Docs", "Docs2", false, "Bad upload path Docs2 should be within Docs"},
      {"Docs", "Docs2/New", false, "Bad upload path Docs2/New should be within Docs"},
      {"Docs", "Other", false, "Bad upload path Other should be within Docs"},
      {"a/b", "a/bc/New", false, "Bad upload path a/bc/New should be within a/b"},
      // A failed upload names what it likes.
      {"Docs", "Other", true, nullptr},
  };
  for (const auto& u : cases) {
    SCOPED_TRACE(u.path);
    ClientFixture c;
    c.negotiate(4);
    c.proto.uploadFolder(kId, fopstest::toDirEntry(kFolder), u.destination);
    WireWriter w;
    w.id(kId).longStr(u.path);
    if (u.failed)
      w.error("denied", "AccessDenied");
    else
      w.error();
    std::string err = errorOf(c, message("UploadFolderResult", w));
    if (u.error) {
      EXPECT_EQ(err, std::string("ProtocolError: Protocol error: ") + u.error);
    } else {
      EXPECT_EQ(err, "");
      ASSERT_EQ(c.rec.events.size(), 1u);
      EXPECT_EQ(c.rec.events[0].rfind(std::string("uploadFolder 1.2 ") + u.path, 0), 0u);
    }
  }

  // A path that is not relative is refused before anything else.
  ClientFixture c;
  c.negotiate(4);
  c.proto.uploadFolder(kId, fopstest::toDirEntry(kFolder), "");
  EXPECT_EQ(errorOf(c, message("UploadFolderResult", WireWriter().id(kId).longStr("/etc").error())),
            "BadPath: Invalid path: starts with /");
}

TEST(CFopsProto, SecondUploadFolderWithTheSameIdReplacesTheDestination) {
  ClientFixture c;
  c.negotiate(4);
  c.proto.uploadFolder(kId, fopstest::toDirEntry(kFolder), "First");
  c.proto.uploadFolder(kId, fopstest::toDirEntry(kFolder), "Second");
  EXPECT_EQ(
      errorOf(c, message("UploadFolderResult", WireWriter().id(kId).longStr("First/Docs").error())),
      "ProtocolError: Protocol error: Bad upload path First/Docs should be within Second");
  ClientFixture d;
  d.negotiate(4);
  d.proto.uploadFolder(kId, fopstest::toDirEntry(kFolder), "First");
  d.proto.uploadFolder(kId, fopstest::toDirEntry(kFolder), "Second");
  d.deliver(message("UploadFolderResult", WireWriter().id(kId).longStr("Second/Docs").error()));
  EXPECT_EQ(d.rec.events, Lines{"uploadFolder 1.2 Second/Docs ok"});
}

TEST(CFopsProto, DownloadedNameMustMatchTheRequest) {
  const struct {
    bool folder;
    const char* requested;
    WireEntry entry;
    bool failed;
    const char* error;
  } cases[] = {
      {false, "a/b.txt", fopstest::fileEntry("b.txt", 5), false, nullptr},
      {false, "b.txt", fopstest::fileEntry("b.txt", 5), false, nullptr},
      {false, "a/b.txt", fopstest::fileEntry("c.txt", 5), false, "Bad download name c.txt"},
      {false, "a/b.txt", WireEntry(), false, "Bad download name <null>"},
      {true, "x/Docs", fopstest::folderEntry("Docs"), false, nullptr},
      {true, "x/Docs", fopstest::folderEntry("docs"), false, "Bad download name docs"},
      // A failed download carries an entry without a name, passed on unchecked.
      {false, "a/b.txt", WireEntry(), true, nullptr},
      {true, "x/Docs", WireEntry(), true, nullptr},
  };
  for (const auto& d : cases) {
    SCOPED_TRACE(d.requested);
    ClientFixture c;
    c.negotiate(4);
    if (d.folder)
      c.proto.downloadFolder(kId, d.requested);
    else
      c.proto.downloadFile(kId, d.requested);
    WireWriter w;
    w.id(kId).entry(d.entry);
    if (d.failed)
      w.error("No such file or directory (2)", "System-2");
    else
      w.error();
    std::string err =
        errorOf(c, message(d.folder ? "DownloadFolderResult" : "DownloadFileResult", w));
    if (d.error) {
      EXPECT_EQ(err, std::string("ProtocolError: Protocol error: ") + d.error);
      continue;
    }
    EXPECT_EQ(err, "");
    ASSERT_EQ(c.rec.events.size(), 1u);
    if (d.failed) {
      EXPECT_TRUE(c.rec.lastEntry.name.isNull());
      EXPECT_NE(c.rec.events[0].find("<null> 0 [System-2]"), std::string::npos) << c.rec.events[0];
    }
  }
}

// Results arrive with the entries the server sent; an entry list result
// hands its list over.
TEST(CFopsProto, ResultEntriesArriveWhole) {
  ClientFixture c;
  c.negotiate(4);
  c.proto.dirScan("", true, true);
  WireEntry hidden = fopstest::fileEntry(".profile", 99, 0100600);
  hidden.flags = 2 | 4;
  c.deliver(message("DirScanResult", WireWriter().list({hidden, kFolder}).error()));
  ASSERT_EQ(c.rec.lastEntries.size(), 2u);
  EXPECT_TRUE(c.rec.lastEntries[0] == fopstest::toDirEntry(hidden));
  EXPECT_TRUE(c.rec.lastEntries[1] == fopstest::toDirEntry(kFolder));

  c.proto.reqEntries(kId, "Docs");
  c.deliver(message("ReqEntriesResult", WireWriter().list({kFile}).id(kId).error()));
  ASSERT_EQ(c.rec.lastEntries.size(), 1u);
  EXPECT_TRUE(c.rec.lastEntries[0] == fopstest::toDirEntry(kFile));
}

TEST(CFopsProto, ListEntriesMustBeNamed) {
  ClientFixture c;
  c.negotiate(4);
  c.proto.dirScan("", true, true);
  EXPECT_EQ(errorOf(c, message("DirScanResult", WireWriter().list({WireEntry()}).error())),
            "BadPath: Invalid path: empty");
  ClientFixture d;
  d.negotiate(4);
  d.proto.getRoot();
  EXPECT_EQ(errorOf(d, message("GetRootResult", WireWriter().entry(fopstest::fileEntry("a/b", 1)))),
            "BadPath: Invalid path: element contains /");
}

TEST(CFopsProto, LongStringsAreLimited) {
  ClientFixture c;
  c.negotiate(4);
  c.proto.uploadFolder(kId, fopstest::toDirEntry(kFolder), "");
  EXPECT_EQ(errorOf(c, message("UploadFolderResult",
                               WireWriter().id(kId).longStr(std::string(10241, 'a')).error())),
            "StringTooLongException: String exceeds maximum length");
  ClientFixture d;
  d.negotiate(4);
  d.proto.uploadFolder(kId, fopstest::toDirEntry(kFolder), "");
  d.deliver(
      message("UploadFolderResult", WireWriter().id(kId).longStr(std::string(10240, 'a')).error()));
  EXPECT_EQ(d.rec.events.size(), 1u);
}

}  // namespace
