// The fuzz targets' seed corpora are the messages of the tests' tables.
// This checks that the files in the tree match the tables; with
// QTM_WRITE_FUZZ_CORPUS set it writes them instead.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "FuzzCorpus.h"
#include "MessageTable.h"
#include "WireBytes.h"

namespace {

using fopstest::WireWriter;
using plattest::Corpus;

std::string fileName(const std::string& label) {
  std::string name;
  for (char c : label) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name;
}

Corpus clientMsgCorpus() {
  Corpus corpus;
  for (const fopstest::ReadRow& row : fopstest::readRows()) {
    WireWriter w;
    w.u8(row.version == 3 ? 1 : 0);
    w.u16(static_cast<uint16_t>(row.message.size())).u8(7).raw(row.message);
    const std::string follower = fopstest::message("Complete", WireWriter().id(7));
    w.u16(static_cast<uint16_t>(follower.size())).u8(0).raw(follower);
    corpus[fileName(row.label)] = w.bytes();
  }
  return corpus;
}

// Each request of the client's table, at the version it was written for,
// then a message that follows it.
Corpus serverMsgCorpus() {
  Corpus corpus;
  for (const fopstest::WriteRow& row : fopstest::writeRows()) {
    WireWriter w;
    w.u8(row.version == 3 ? 1 : 0);
    w.u16(static_cast<uint16_t>(row.expected.size())).u8(5).raw(row.expected);
    const std::string follower = fopstest::message("GetRoot");
    w.u16(static_cast<uint16_t>(follower.size())).u8(0).raw(follower);
    corpus[fileName(row.label)] = w.bytes();
  }
  return corpus;
}

Corpus dirEntryCorpus() {
  using fopstest::fileEntry;
  using fopstest::folderEntry;
  fopstest::WireEntry odd = fileEntry("caf\xc3\xa9", 0xfedcba9876543210ull);
  odd.attrs.emplace_back("MACX", std::string("\0\1\2\3", 4));
  fopstest::WireEntry unnamed;
  Corpus corpus;
  corpus["file"] = WireWriter().u8(0).u8(0).entry(fileEntry("a.txt", 5)).bytes();
  corpus["folder_cut"] = WireWriter().u8(0).u8(20).entry(folderEntry(".hidden")).bytes();
  corpus["two_blocks"] = WireWriter().u8(0).u8(3).entry(odd).bytes();
  corpus["unnamed"] = WireWriter().u8(2).u8(1).entry(unnamed).bytes();
  corpus["list"] =
      WireWriter().u8(1).u8(9).list({fileEntry("one", 1), folderEntry("two"), odd}).bytes();
  corpus["empty_list"] = WireWriter().u8(1).u8(0).u32(0).bytes();
  return corpus;
}

void checkOrWrite(const char* target, const Corpus& corpus) {
  plattest::checkOrWriteCorpus(std::string(QTM_SOURCE_DIR) + "/libs/fops/fuzz/corpus/" + target,
                               corpus);
}

TEST(FuzzCorpus, SeedsAreTheTablesMessages) {
  checkOrWrite("ClientMsgFuzz", clientMsgCorpus());
  checkOrWrite("DirEntryFuzz", dirEntryCorpus());
  checkOrWrite("ServerMsgFuzz", serverMsgCorpus());
}

}  // namespace
