#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace plattest {

using Corpus = std::map<std::string, std::string>;  // file name -> bytes

// A fuzz target's seed corpus is made from a test's table. This checks that
// the files of the folder match the table;
// with QTM_WRITE_FUZZ_CORPUS set it writes them instead.
void checkOrWriteCorpus(const std::string& folder, const Corpus& corpus);

}  // namespace plattest
