// The file sender and receiver, each on its own protocol object, joined
// both ways; and the receiver and sender of the viewer's protocol object
// against the server double.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FopsTestServer.h"
#include "RecordingClient.h"
#include "ScratchDir.h"
#include "TransferLink.h"
#include "fops/CFopsProto.h"
#include "fops/DirEntry.h"
#include "rdr/FdInStream.h"
#include "rdr/MemInStream.h"

namespace {

using fopstest::entryOf;
using fopstest::MemFileWriter;
using fopstest::TransferLink;
using Lines = std::vector<std::string>;
using Outcome = MemFileWriter::Outcome;

constexpr fops::TransferId kId = 1;

// The bytes as a file read through a descriptor stream whose buffer bounds
// the chunks.
std::unique_ptr<rdr::InStream> fileStream(const std::string& path, int32_t buffer = 65536) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Without this check a missing file would become a stream over descriptor -1 and fail later, far
  // from its cause.
  if (fd < 0) throw std::runtime_error("open " + path);
  return std::make_unique<rdr::FdInStreamOwn>(fd, buffer);
}

std::unique_ptr<rdr::InStream> memStream(const std::string& bytes) {
  // The whole content is available at once, so no buffer limits the chunks as it does with
  // fileStream. The length is passed as an int32_t, which keeps contents below 2 GiB.
  return std::make_unique<rdr::MemInStream>(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// a receives from b.
std::shared_ptr<Outcome> startTransfer(TransferLink& link, const std::string& bytes,
                                       std::unique_ptr<rdr::InStream> stream) {
  // The outcome is shared with the writer, so a test can still read it after the receiver has
  // dropped the file. Both ends register under the same id, which is what ties them together.
  auto outcome = std::make_shared<Outcome>();
  link.b().sender.addFile(kId, "file.bin", bytes.size(), std::move(stream));
  // Adding the file starts the transfer: the receiver itself asks for the first window, or commits
  // at once if the size is 0. The tests then just call run().
  link.a().receiver.addFile(kId, std::make_unique<MemFileWriter>(entryOf(bytes.size()), outcome));
  return outcome;
}

TEST(FileTransfer, ThreeMiBFileIsAskedForInWindowsEveryHalfWindow) {
  plattest::ScratchDir dir;
  const std::string bytes = fopstest::pattern(3145728);
  plattest::writeFile(dir / "f", bytes);
  TransferLink link;
  auto outcome = startTransfer(link, bytes, fileStream(dir / "f"));
  link.run();
  // The numbers are end positions. The first window is 1048576; at 524288 received the receiver
  // asks for 524288 + 1048576 = 1572864, and so on each half window. At 2097152 it asks for
  // 3145728, the end of the file, so reaching 2621440 brings no further request.
  EXPECT_EQ(link.requests(),
            (Lines{"a DataReq 1.0 1048576", "a DataReq 1.0 1572864", "a DataReq 1.0 2097152",
                   "a DataReq 1.0 2621440", "a DataReq 1.0 3145728", "a Complete 1.0"}));
  EXPECT_TRUE(outcome->committed);
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two 3 MiB strings.
  EXPECT_TRUE(outcome->bytes == bytes);
  EXPECT_EQ(link.a().finishedLines, Lines{"finished 1.0 0 ok"});
  EXPECT_EQ(link.b().finishedLines, Lines{"finished 1.0 0 ok"});
  EXPECT_EQ(link.a().position[kId], 3145728u);
  EXPECT_EQ(link.b().position[kId], 3145728u);
  EXPECT_EQ(link.a().receiver.count() + link.b().sender.count(), 0u);
}

TEST(FileTransfer, ChunksComeStraightFromTheStreamBufferAndEndAtTheRequest) {
  // A stream that holds the whole file: one chunk per request, at most 1 MiB.
  const std::string bytes = fopstest::pattern(2500000);
  TransferLink link;
  auto outcome = startTransfer(link, bytes, memStream(bytes));
  link.run();
  // One chunk fills a whole window here, so the receiver jumps past the half-window mark and asks
  // for 1048576 + 1048576 = 2097152 next. The third request is capped at the file size, leaving
  // 2500000 - 2097152 = 402848 bytes for the last chunk.
  EXPECT_EQ(link.log,
            (Lines{"a DataReq 1.0 1048576", "b DataChunk 1.0 0 1048576", "a DataReq 1.0 2097152",
                   "b DataChunk 1.0 1048576 1048576", "a DataReq 1.0 2500000",
                   "b DataChunk 1.0 2097152 402848", "a Complete 1.0"}));
  EXPECT_TRUE(outcome->bytes == bytes);
}

TEST(FileTransfer, SmallFilesArriveWhateverPiecesTheMessagesComeIn) {
  for (size_t size : {size_t(1), size_t(2), size_t(1000)}) {
    // Small pieces split a message in the middle of its fields, large ones can hold several
    // messages together; the result must be the same.
    for (size_t piece : {1, 2, 3, 7, 64, 1000}) {
      SCOPED_TRACE("size " + std::to_string(size) + " piece " + std::to_string(piece));
      const std::string bytes = fopstest::pattern(size, static_cast<uint32_t>(size));
      TransferLink link(piece);
      auto outcome = startTransfer(link, bytes, memStream(bytes));
      // Two files at once, the second empty, under other ids.
      auto second = std::make_shared<Outcome>();
      link.b().sender.addFile(2, "second", size, memStream(bytes));
      link.a().receiver.addFile(2, std::make_unique<MemFileWriter>(entryOf(size), second));
      link.run();
      EXPECT_TRUE(outcome->committed && outcome->bytes == bytes);
      EXPECT_TRUE(second->committed && second->bytes == bytes);
      // Both files run side by side over one link, and each must end under its own id with its own
      // bytes.
      EXPECT_EQ(link.a().finishedLines, (Lines{"finished 1.0 0 ok", "finished 2.0 0 ok"}));
      EXPECT_EQ(link.b().finishedLines, (Lines{"finished 1.0 0 ok", "finished 2.0 0 ok"}));
    }
  }
}

TEST(FileTransfer, EmptyFileIsCommittedAndCompletedWithoutARequest) {
  TransferLink link;
  auto outcome = startTransfer(link, "", memStream(""));
  // The receiver is done before anything travels.
  EXPECT_TRUE(outcome->committed);
  // Commit and finish happen inside addFile, before run() has moved a message. The "Complete" is
  // what lets the sender drop its side.
  EXPECT_EQ(link.a().finishedLines, Lines{"finished 1.0 0 ok"});
  EXPECT_EQ(link.a().receiver.count(), 0u);
  link.run();
  EXPECT_EQ(link.log, Lines{"a Complete 1.0"});
  EXPECT_EQ(link.b().finishedLines, Lines{"finished 1.0 0 ok"});
}

TEST(FileTransfer, FailingCommitSendsNoCompleteAndRegistersNothing) {
  TransferLink link;
  auto outcome = std::make_shared<Outcome>();
  // The flag is shared by all writers, so it must be reset before the next test. That happens
  // right after run(), and no ASSERT in between can leave the function early.
  MemFileWriter::failCommit = true;
  // An empty file commits inside addFile, so the error reaches the caller as an exception. The
  // file must not stay registered, and nothing goes to the peer: the requests checked further down
  // belong to the second file alone.
  EXPECT_THROW(link.a().receiver.addFile(kId, std::make_unique<MemFileWriter>(entryOf(0), outcome)),
               plat::Exception);
  EXPECT_EQ(link.a().receiver.count(), 0u);
  EXPECT_TRUE(outcome->discarded);

  // At the last chunk: the sender hears the error instead of "Complete".
  const std::string bytes = fopstest::pattern(10);
  // With 10 bytes the commit comes when the last chunk arrives, where no caller waits for an
  // exception. The error therefore travels as a cancel, and both sides finish with state 2 and the
  // same text.
  outcome = startTransfer(link, bytes, memStream(bytes));
  link.run();
  MemFileWriter::failCommit = false;
  EXPECT_EQ(link.requests(),
            (Lines{"a DataReq 1.0 10", "a CancelByReceiver 1.0 [] commit failed"}));
  EXPECT_TRUE(outcome->discarded);
  EXPECT_EQ(link.a().finishedLines, Lines{"finished 1.0 2 commit failed"});
  EXPECT_EQ(link.b().finishedLines, Lines{"finished 1.0 2 commit failed"});
}

// Cancelling when the receiver has reached each half-window boundary, from
// the receiving and from the sending side.
TEST(FileTransfer, CancelAtEveryWindowBoundaryFromEitherSide) {
  const std::string bytes = fopstest::pattern(3145728);
  for (bool byReceiver : {true, false}) {
    // Five boundaries, from 524288 to 2621440; the end of the file is left out because nothing
    // remains to cancel there.
    for (uint64_t boundary = 524288; boundary < bytes.size(); boundary += 524288) {
      SCOPED_TRACE(std::string(byReceiver ? "receiver" : "sender") + " at " +
                   std::to_string(boundary));
      plattest::ScratchDir dir;
      plattest::writeFile(dir / "f", bytes);
      TransferLink link(0, false);
      auto outcome = startTransfer(link, bytes, fileStream(dir / "f"));
      const plat::Exception stop("stopped by the user");
      bool cancelled = false;
      link.a().onProgress = [&](fops::TransferId id, uint64_t position) {
        // Progress goes on being reported after a cancel by the sender, as chunks already sent
        // still arrive. The flag keeps the cancel to a single call.
        if (cancelled || position < boundary) return;
        cancelled = true;
        // The cancel runs inside the receiver's own progress report, so the receiver has to cope
        // with losing the file while it is still handling a chunk.
        if (byReceiver)
          link.a().receiver.cancel(id, true, stop);
        else
          link.b().sender.cancel(id, stop);
      };
      link.run();
      EXPECT_TRUE(cancelled);
      // The last window is asked for at 2097152 received. A sender cancelling at that point has
      // not answered the request yet, but at 2621440 it has already sent everything up to 3145728.
      if (!byReceiver && boundary > 2097152) {
        // The last window had gone out before: the file arrives and the
        // late notice meets an id the receiver no longer knows.
        EXPECT_TRUE(outcome->committed);
        EXPECT_EQ(link.a().finishedLines, Lines{"finished 1.0 0 ok"});
        EXPECT_TRUE(link.b().finishedLines.empty());
        EXPECT_EQ(link.requests().back(), "b CancelBySender 1.0 [] stopped by the user");
        continue;
      }
      EXPECT_TRUE(outcome->discarded);
      EXPECT_FALSE(outcome->committed);
      EXPECT_EQ(link.a().receiver.count() + link.b().sender.count(), 0u);
      Lines requests = link.requests();
      ASSERT_FALSE(requests.empty());
      if (byReceiver) {
        EXPECT_EQ(requests.back(), "a CancelByReceiver 1.0 [] stopped by the user");
        // The side that cancels gets no finished call, since it knows already; the other side gets
        // state 2 with the reason.
        EXPECT_TRUE(link.a().finishedLines.empty());
        EXPECT_EQ(link.b().finishedLines, Lines{"finished 1.0 2 stopped by the user"});
      } else {
        EXPECT_EQ(requests.back(), "b CancelBySender 1.0 [] stopped by the user");
        EXPECT_EQ(link.a().finishedLines, Lines{"finished 1.0 2 stopped by the user"});
        EXPECT_TRUE(link.b().finishedLines.empty());
      }
    }
  }
}

// A peer asking for the whole file at once gets a window now and each
// further window when the owner says the output drained.
TEST(FileTransfer, RequestForAWholeFileIsAnsweredAWindowPerTurn) {
  const std::string bytes = fopstest::pattern(3000000);
  TransferLink link;
  fops::FileSender& sender = link.b().sender;
  sender.addFile(kId, "f", bytes.size(), memStream(bytes));
  // Called on the sender directly, without a receiver. Of the 3000000 bytes asked for, 1048576 go
  // out now and the rest waits for writeReady.
  sender.dataReq(kId, bytes.size());
  EXPECT_EQ(link.b().position[kId], 1048576u);
  EXPECT_TRUE(sender.pending());
  EXPECT_TRUE(sender.writeReady());
  EXPECT_EQ(link.b().position[kId], 2097152u);
  // A request within what was asked for already is refused while the rest waits.
  sender.dataReq(kId, 2500000);
  EXPECT_EQ(link.b().finishedLines,
            Lines{"finished 1.0 2 [ProtocolError] Protocol error: Fops request bad position"});
  EXPECT_FALSE(sender.pending());
  EXPECT_FALSE(sender.writeReady());

  // Two files asked for whole: each moves a window per turn until done.
  TransferLink both;
  for (fops::TransferId id : {fops::TransferId(1), fops::TransferId(2)}) {
    both.b().sender.addFile(id, "f", bytes.size(), memStream(bytes));
    // Each request sends its first window at once, which leaves two for every file: up to 2097152,
    // then up to 3000000.
    both.b().sender.dataReq(id, bytes.size());
  }
  int turns = 0;
  while (both.b().sender.writeReady()) turns++;
  // A turn serves both files, so two turns finish them. The second still returns true because it
  // moved data; the third finds nothing and ends the loop.
  EXPECT_EQ(turns, 2);
  EXPECT_EQ(both.b().position[1], bytes.size());
  EXPECT_EQ(both.b().position[2], bytes.size());
  EXPECT_FALSE(both.b().sender.pending());
}

TEST(FileTransfer, BadRequestsAreRefusedAndCancelTheFile) {
  const std::string bytes = fopstest::pattern(100);
  struct Case {
    uint64_t first, second;  // two requests in a row
  } cases[] = {{50, 50}, {50, 40}, {101, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.second));
    TransferLink link;
    link.b().sender.addFile(kId, "f", bytes.size(), memStream(bytes));
    link.b().sender.dataReq(kId, c.first);
    // The last two cases are refused at the first request. The file is gone by then, and another
    // request would be one for an unknown id.
    if (link.b().sender.sending(kId)) link.b().sender.dataReq(kId, c.second);
    EXPECT_EQ(link.b().sender.count(), 0u);
    EXPECT_EQ(link.b().finishedLines,
              Lines{"finished 1.0 2 [ProtocolError] Protocol error: Fops request bad position"});
    link.run();
    EXPECT_EQ(link.requests().back(),
              "b CancelBySender 1.0 [ProtocolError] Protocol error: Fops request bad position");
  }
  // Any request for an empty file.
  TransferLink link;
  link.b().sender.addFile(kId, "empty", 0, memStream(""));
  // No position can be both above 0 and within a size of 0, so an empty file has no valid request.
  link.b().sender.dataReq(kId, 0);
  EXPECT_EQ(link.b().sender.count(), 0u);
  // Requests for ids it does not send, and "Complete" of an unknown id: nothing.
  link.b().sender.dataReq(9, 10);
  link.b().sender.complete(9);
  link.b().sender.cancelByReceiver(9, plat::Exception("x"));
  link.run();
  EXPECT_EQ(link.requests(), Lines{"b CancelBySender 1.0 [ProtocolError] Protocol error: Fops "
                                   "request bad position"});
}

TEST(FileTransfer, ChunksOutOfOrderOrPastTheSizeAreRefusedAndDiscardTheFile) {
  const uint8_t data[8] = {};
  struct Case {
    uint64_t position;
    uint32_t length;
  } cases[] = {{1, 4}, {0, 9}, {4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + "+" + std::to_string(c.length));
    TransferLink link;
    auto outcome = std::make_shared<Outcome>();
    link.a().receiver.addFile(kId, std::make_unique<MemFileWriter>(entryOf(8), outcome));
    if (c.position == 4) link.a().receiver.dataChunk(kId, 0, 2, data);  // received is 2
    link.a().receiver.dataChunk(kId, c.position, c.length, data);
    EXPECT_EQ(link.a().receiver.count(), 0u);
    EXPECT_TRUE(outcome->discarded);
    EXPECT_EQ(link.a().finishedLines,
              Lines{"finished 1.0 2 [ProtocolError] Protocol error: Fops write bad position/size"});
    link.run();
    EXPECT_EQ(
        link.requests().back(),
        "a CancelByReceiver 1.0 [ProtocolError] Protocol error: Fops write bad position/size");
  }
}

TEST(FileTransfer, LocalCancelTellsThePeerAndFinishesNothing) {
  TransferLink link;
  // Unknown ids: the receiver tells the peer unless asked only for known ones.
  link.a().receiver.cancel(7, true, plat::Exception());
  link.a().receiver.cancel(8, false, plat::Exception());
  link.b().sender.cancel(9, plat::Exception());
  link.run();
  EXPECT_EQ(link.log, Lines{"a CancelByReceiver 8.0 [] "});
  // The peer's cancel of a file being received discards it.
  auto outcome = startTransfer(link, "abc", memStream("abc"));
  // Drops what was logged so far, so that the log starts afresh for the second part.
  link.log.clear();
  link.a().receiver.cancelBySender(kId, plat::Exception("gone"));
  EXPECT_TRUE(outcome->discarded);
  EXPECT_EQ(link.a().finishedLines, Lines{"finished 1.0 2 gone"});
  EXPECT_TRUE(link.b().finishedLines.empty());
}

}  // namespace

namespace {

// The viewer's protocol object with a sender and receiver behind it, against
// the server double: a download and an upload of the same 3 MiB file.
class TransferClient : public fopstest::RecordingClient, public fops::FileCallback {
 public:
  // Passes itself as the callback of both, so finished lines from the download and the upload land
  // in one list, in the order they ended.
  explicit TransferClient(fops::FopsProto& proto) : sender(proto, this), receiver(proto, this) {}
  fops::FileSender sender;
  fops::FileReceiver receiver;
  std::shared_ptr<Outcome> download = std::make_shared<Outcome>();
  Lines finishedLines;

  fops::DataSender& dataSender() override { return sender; }
  fops::DataReceiver& dataReceiver() override { return receiver; }
  void downloadFileResult(fops::TransferId id, const fops::DirEntry& entry,
                          const plat::Exception& error) override {
    RecordingClient::downloadFileResult(id, entry, error);
    // The entry in the server's answer carries the size, so the file can't be added to the
    // receiver earlier. Adding it sends the first request; after an error nothing is registered.
    if (!fops::isError(error))
      receiver.addFile(id, std::make_unique<MemFileWriter>(entry, download));
  }
  void progress(fops::TransferId, uint64_t, uint64_t) override {}
  void finished(fops::TransferId id, int state, const plat::Exception& error) override {
    finishedLines.push_back("finished " + std::string(fops::IdText(id).c_str()) + " " +
                            std::to_string(state) + " " + fops::ResultText(error).c_str());
  }
};

TEST(FileTransfer, DownloadAndUploadAgainstTheServerDouble) {
  for (size_t size : {size_t(0), size_t(1), size_t(3145728)}) {
    SCOPED_TRACE(size);
    plattest::ScratchDir dir;
    const std::string bytes = fopstest::pattern(size);
    plattest::writeFile(dir / "f.bin", bytes);
    fopstest::FopsTestServer::Options options;
    options.chunkSize = 65536;
    fopstest::FopsTestServer server(dir.path(), options);
    // The small files travel one byte at a time, which splits every message; the 3 MiB file uses
    // pieces of 4096 to keep the run short.
    fopstest::FopsPipe pipe(&server, size > 1000 ? 4096 : 1);
    // The sender and receiver need the protocol object, which needs its owner.
    std::unique_ptr<TransferClient> holder;
    struct Owner : fops::CFopsProto::Callback {
      // Null until the client exists, and the forwarding methods don't check it. The protocol
      // object must therefore make no callback before the pointer is set.
      TransferClient* c = nullptr;
      fops::DataSender& dataSender() override { return c->dataSender(); }
      fops::DataReceiver& dataReceiver() override { return c->dataReceiver(); }
      void fopsReady() override { c->fopsReady(); }
      void fopsClosed(bool failed) override { c->fopsClosed(failed); }
      void uploadFolderResult(fops::TransferId, const char*, const plat::Exception&) override {}
      void downloadFileResult(fops::TransferId id, const fops::DirEntry& e,
                              const plat::Exception& error) override {
        c->downloadFileResult(id, e, error);
      }
      void downloadFolderResult(fops::TransferId, const fops::DirEntry&,
                                const plat::Exception&) override {}
      void reqEntriesResult(fops::TransferId, std::vector<fops::DirEntry>&&,
                            const plat::Exception&) override {}
      fops::DirActions::Callback& dirActionsCallback() override { return *c; }
    } owner;
    fops::CFopsProto real(&pipe, &owner);
    holder = std::make_unique<TransferClient>(real);
    // Closes the circle: the protocol object was built with the owner, the client with the
    // protocol object. This has to come before the session starts and messages can arrive.
    owner.c = holder.get();
    TransferClient& client = *holder;
    pipe.attach(&real);
    client.setProto(&real);
    real.setSession(true);
    real.downloadFile(1, "f.bin");
    pipe.run();
    EXPECT_TRUE(client.download->committed);
    EXPECT_TRUE(client.download->bytes == bytes);

    fops::DirEntry up("up.bin", 0);
    up.size = size;
    // The sender must know id 2 before the upload is announced, because the server's data requests
    // refer to that id.
    client.sender.addFile(2, "up.bin", size, memStream(bytes));
    real.uploadFile(2, up, "");
    pipe.run();
    EXPECT_EQ(client.finishedLines, (Lines{"finished 1.0 0 ok", "finished 2.0 0 ok"}));
    EXPECT_EQ(plattest::readFile(dir / "up.bin"), bytes);
    // The server's own view of both transfers: matching bytes alone would not show that it was
    // told of the end.
    EXPECT_EQ(server.ended(), (std::map<uint64_t, std::string>{{1, "complete"}, {2, "complete"}}));
    // front() is evaluated only when the check fails, and then the list has at least one entry.
    EXPECT_TRUE(server.faults().empty()) << server.faults().front();
  }
}

}  // namespace
