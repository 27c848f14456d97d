// The fuzz targets' seed corpora are the PDUs of the tests' table. This
// checks that the files in the tree match them; with QTM_WRITE_FUZZ_CORPUS
// set it writes them instead.
#include <gtest/gtest.h>

#include <string>

#include "FtTestPdus.h"
#include "FuzzCorpus.h"

namespace {

using plattest::Corpus;

std::string message(const fttest::Vec& pdu) {
  std::string m;
  m += static_cast<char>(pdu.size() >> 8);
  m += static_cast<char>(pdu.size());
  m += static_cast<char>(pdu.size() / 2);
  m.append(pdu.begin(), pdu.end());
  return m;
}

TEST(FuzzCorpus, SeedsAreTheTablesPdus) {
  Corpus reader;
  std::string all(1, '\x02');
  for (const fttest::PduCase& c : fttest::pduCases()) {
    // Compression asked and streams waiting, so data reaches the checks.
    reader[c.name] = std::string(1, '\x03') + message(c.pdu);
    all += message(c.pdu);
  }
  reader["all_uncompressed"] = all;
  plattest::checkOrWriteCorpus(std::string(QTM_SOURCE_DIR) + "/libs/ft/fuzz/corpus/MsgReaderFuzz",
                               reader);

  Corpus entries;
  const struct {
    const char* file;
    const char* name;
  } names[] = {{"file", "a/x"},
               {"deep", "dir/sub/file.txt"},
               {"dot_dot", "a/../b"},
               {"empty", ""},
               {"root", "/"}};
  for (const auto& n : names) {
    fttest::Vec e = fttest::entry(n.name, 10);
    entries[n.file] = std::string(e.begin(), e.end());
  }
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/libs/ft/fuzz/corpus/FileMetadataFuzz", entries);
}

}  // namespace
