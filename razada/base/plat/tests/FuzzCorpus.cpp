/*
 * Keeps a folder of seed files equal to a table, by rewriting the folder or by comparing the two.
 */
#include "FuzzCorpus.h"

#include <cstdlib>
#include <filesystem>

#include "ScratchDir.h"

namespace plattest {

void checkOrWriteCorpus(const std::string& folder, const Corpus& corpus) {
  const std::filesystem::path dir(folder);
  if (std::getenv("QTM_WRITE_FUZZ_CORPUS")) {
    // Emptied first, so a file whose table entry is gone does not linger.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : corpus) writeFile((dir / name).string(), bytes);
    return;
  }
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files++;
    auto it = corpus.find(entry.path().filename().string());
    ASSERT_NE(it, corpus.end()) << entry.path() << " is not in the table";
    EXPECT_TRUE(readFile(entry.path().string()) == it->second)
        << entry.path() << " differs from the table; run the test with QTM_WRITE_FUZZ_CORPUS=1";
  }
  // Each file matched a name of its own, so equal counts mean that no table entry lacks its file.
  EXPECT_EQ(files, corpus.size()) << folder << ": run the test with QTM_WRITE_FUZZ_CORPUS=1";
}

}  // namespace plattest
