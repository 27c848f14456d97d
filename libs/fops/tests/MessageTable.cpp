#include "MessageTable.h"

#include "ClientFixture.h"

namespace fopstest {

namespace {

constexpr uint64_t kId = kTableId;
const WireEntry kFile = fileEntry("b.txt", 5);
const WireEntry kFolder = folderEntry("Docs");

}  // namespace

// Every message the client reads: what must be pending first, the message,
// and what its owner hears.

std::vector<ReadRow> readRows() {
  const WireEntry empty;
  auto none = [](fops::CFopsProto&) {};
  std::vector<ReadRow> rows = {
      {"ServerInit 4",
       4,
       [](fops::CFopsProto& p) { p.setSession(true); },
       ClientFixture::serverInit(4, "home/me", "home/me/Desktop"),
       {"ready"}},
      {"GetRootResult",
       4,
       [](fops::CFopsProto& p) { p.getRoot(); },
       message("GetRootResult", WireWriter().entry(folderEntry("Root"))),
       {"root Root flags=1"}},
      {"DirScanResult",
       4,
       [](fops::CFopsProto& p) { p.dirScan("", true, true); },
       message("DirScanResult", WireWriter().list({kFile, kFolder}).error()),
       {"scan [b.txt,Docs] ok"}},
      {"DirScanResult failed",
       4,
       [](fops::CFopsProto& p) { p.dirScan("gone", true, true); },
       message("DirScanResult", WireWriter().list({}).error("No such file", "NotFound")),
       {"scan [] [NotFound] No such file"}},
      {"CreateFolderResult",
       4,
       [](fops::CFopsProto& p) { p.createFolder("a", "New"); },
       message("CreateFolderResult", WireWriter().error()),
       {"create a/New ok"}},
      {"DeleteFileOrFolderResult",
       4,
       [](fops::CFopsProto& p) { p.deleteFileOrFolder("x"); },
       message("DeleteFileOrFolderResult", WireWriter().error("Permission denied", "System-13")),
       {"delete x [System-13] Permission denied"}},
      {"RenameFileOrFolderResult",
       4,
       [](fops::CFopsProto& p) { p.renameFileOrFolder("a", "b"); },
       message("RenameFileOrFolderResult", WireWriter().error()),
       {"rename a b ok"}},
      {"UploadFolderResult",
       4,
       [](fops::CFopsProto& p) { p.uploadFolder(kId, toDirEntry(kFolder), "Dest"); },
       message("UploadFolderResult", WireWriter().id(kId).longStr("Dest/Docs").error()),
       {"uploadFolder 1.2 Dest/Docs ok"}},
      {"UploadFolderResult 3",
       3,
       [](fops::CFopsProto& p) { p.uploadFolder(kId, toDirEntry(kFolder), "Dest"); },
       message("UploadFolderResult",
               WireWriter().id(kId).longStr("x").entry(empty).longStr("Dest/Docs(1)").error()),
       {"uploadFolder 1.2 Dest/Docs(1) ok"}},
      {"DownloadFileResult",
       4,
       [](fops::CFopsProto& p) { p.downloadFile(kId, "a/b.txt"); },
       message("DownloadFileResult", WireWriter().id(kId).entry(kFile).error()),
       {"downloadFile 1.2 b.txt 5 ok"}},
      {"DownloadFileResult 3",
       3,
       [](fops::CFopsProto& p) { p.downloadFile(kId, "b.txt"); },
       message("DownloadFileResult",
               WireWriter().id(kId).longStr("1").longStr("2").entry(kFile).error()),
       {"downloadFile 1.2 b.txt 5 ok"}},
      {"DownloadFolderResult",
       4,
       [](fops::CFopsProto& p) { p.downloadFolder(kId, "Docs"); },
       message("DownloadFolderResult", WireWriter().id(kId).entry(kFolder).error()),
       {"downloadFolder 1.2 Docs 4096 ok"}},
      {"DownloadFolderResult 3",
       3,
       [](fops::CFopsProto& p) { p.downloadFolder(kId, "x/Docs"); },
       message("DownloadFolderResult",
               WireWriter().id(kId).u64(123456).entry(kFolder).longStr("ignored").error()),
       {"downloadFolder 1.2 Docs 123456 ok"}},
      {"ReqEntriesResult",
       4,
       [](fops::CFopsProto& p) { p.reqEntries(kId, "Docs"); },
       message("ReqEntriesResult", WireWriter().list({kFile}).id(kId).error()),
       {"entries 1.2 [b.txt] ok"}},
      {"ReqEntriesResult 3",
       3,
       [](fops::CFopsProto& p) { p.reqEntries(kId, "Docs"); },
       message("ReqEntriesResult",
               WireWriter().list({kFile, kFolder}).id(kId).longStr("1").longStr("2").error()),
       {"entries 1.2 [b.txt,Docs] ok"}},
      {"FopsFailed", 4, none, message("FopsFailed"), {"closed failed=1"}},
      {"ClientClose", 4, none, message("ClientClose"), {"closed failed=0"}},
      {"DataReq",
       4,
       none,
       message("DataReq", WireWriter().id(kId).u64(1048576)),
       {"dataReq 1.2 1048576"}},
      {"CancelByReceiver",
       4,
       none,
       message("CancelByReceiver", WireWriter().id(kId).error("Disk full", "System-28")),
       {"cancelByReceiver 1.2 [System-28] Disk full"}},
      {"Complete", 4, none, message("Complete", WireWriter().id(kId)), {"complete 1.2"}},
      {"DataChunk",
       4,
       none,
       message("DataChunk", WireWriter().id(kId).u64(7).u32(5).raw("hello")),
       {"dataChunk 1.2 7 5"}},
      {"DataChunk empty",
       4,
       none,
       message("DataChunk", WireWriter().id(kId).u64(0).u32(0)),
       {"dataChunk 1.2 0 0"}},
      {"CancelBySender",
       4,
       none,
       message("CancelBySender", WireWriter().id(kId).error("gone", "")),
       {"cancelBySender 1.2 gone"}},
      {"unknown name", 4, none, message("NoSuchMessage", WireWriter().u32(99).longStr("body")), {}},
  };
  return rows;
}

// Every message the client writes, at both versions where they differ.

std::vector<WriteRow> writeRows() {
  const fops::DirEntry file = toDirEntry(kFile);
  const fops::DirEntry folder = toDirEntry(kFolder);
  const fops::ErrorRecord error("Disk full", "System-28");
  std::vector<WriteRow> rows = {
      {"ClientInit", 0, [](fops::CFopsProto& p) { p.setSession(true); },
       message("ClientInit", WireWriter().u8(4))},
      {"ClientClose", 4, [](fops::CFopsProto& p) { p.setSession(false); }, message("ClientClose")},
      {"GetRoot", 4, [](fops::CFopsProto& p) { p.getRoot(); }, message("GetRoot")},
      {"DirScan", 4, [](fops::CFopsProto& p) { p.dirScan("a/b", true, true); },
       message("DirScan", WireWriter().longStr("a/b").u8(1).u8(1))},
      {"CreateFolder", 4, [](fops::CFopsProto& p) { p.createFolder("a", "New"); },
       message("CreateFolder", WireWriter().longStr("a").longStr("New"))},
      {"DeleteFileOrFolder", 4, [](fops::CFopsProto& p) { p.deleteFileOrFolder("a/x"); },
       message("DeleteFileOrFolder", WireWriter().longStr("a/x"))},
      {"RenameFileOrFolder", 4, [](fops::CFopsProto& p) { p.renameFileOrFolder("a", "b"); },
       message("RenameFileOrFolder", WireWriter().longStr("a").longStr("b"))},
      {"UploadFile", 4, [file](fops::CFopsProto& p) { p.uploadFile(kId, file, "Dest"); },
       message("UploadFile", WireWriter().id(kId).entry(kFile).longStr("Dest"))},
      {"UploadFile 3", 3, [file](fops::CFopsProto& p) { p.uploadFile(kId, file, "Dest"); },
       message("UploadFile", WireWriter().id(kId).entry(kFile).longStr("b.txt").longStr("Dest"))},
      {"UploadFolder", 4, [folder](fops::CFopsProto& p) { p.uploadFolder(kId, folder, ""); },
       message("UploadFolder", WireWriter().id(kId).entry(kFolder).longStr(""))},
      {"UploadFolder 3", 3, [folder](fops::CFopsProto& p) { p.uploadFolder(kId, folder, ""); },
       message("UploadFolder", WireWriter().id(kId).longStr("peer").entry(kFolder).longStr(""))},
      {"DownloadFile", 4, [](fops::CFopsProto& p) { p.downloadFile(kId, "a/b.txt"); },
       message("DownloadFile", WireWriter().id(kId).longStr("a/b.txt"))},
      {"DownloadFile 3", 3, [](fops::CFopsProto& p) { p.downloadFile(kId, "a/b.txt"); },
       message("DownloadFile", WireWriter().id(kId).longStr("a/b.txt").longStr("peer"))},
      {"DownloadFolder", 4, [](fops::CFopsProto& p) { p.downloadFolder(kId, "Docs"); },
       message("DownloadFolder", WireWriter().id(kId).longStr("Docs"))},
      {"DownloadFolder 3", 3, [](fops::CFopsProto& p) { p.downloadFolder(kId, "Docs"); },
       message("DownloadFolder", WireWriter().id(kId).longStr("Docs").longStr("peer"))},
      {"ReqEntries", 4, [](fops::CFopsProto& p) { p.reqEntries(kId, "Docs"); },
       message("ReqEntries", WireWriter().id(kId).longStr("Docs"))},
      {"ReqEntries 3", 3, [](fops::CFopsProto& p) { p.reqEntries(kId, "Docs"); },
       message("ReqEntries", WireWriter().id(kId).longStr("Docs").longStr("peer"))},
      {"DataReq", 4, [](fops::CFopsProto& p) { p.dataReq(kId, 1048576); },
       message("DataReq", WireWriter().id(kId).u64(1048576))},
      {"CancelByReceiver", 4, [error](fops::CFopsProto& p) { p.cancelByReceiver(kId, error); },
       message("CancelByReceiver", WireWriter().id(kId).error("Disk full", "System-28"))},
      {"Complete", 4, [](fops::CFopsProto& p) { p.complete(kId); },
       message("Complete", WireWriter().id(kId))},
      {"DataChunk", 4,
       [](fops::CFopsProto& p) {
         p.dataChunk(kId, 7, 5, reinterpret_cast<const uint8_t*>("hello"));
       },
       message("DataChunk", WireWriter().id(kId).u64(7).u32(5).raw("hello"))},
      {"DataChunk empty", 4, [](fops::CFopsProto& p) { p.dataChunk(kId, 3, 0, nullptr); },
       message("DataChunk", WireWriter().id(kId).u64(3).u32(0))},
      {"CancelBySender", 4, [](fops::CFopsProto& p) { p.cancelBySender(kId, fops::ErrorRecord()); },
       message("CancelBySender", WireWriter().id(kId).error())},
  };
  return rows;
}

}  // namespace fopstest
