#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "WireBytes.h"
#include "fops/CFopsProto.h"

// Every message of the file-operations protocol with its bytes, as the
// tables of the tests and the seeds of the fuzz targets use them.
namespace fopstest {

// The transfer id of the table's messages, shown as 1.2.
constexpr uint64_t kTableId = 0x0000000200000001ull;

// A message the client reads: what must be pending first (after the session
// is answered at `version`), the message, and what its owner then hears.
struct ReadRow {
  const char* label;
  int version;
  std::function<void(fops::CFopsProto&)> setup;
  std::string message;
  std::vector<std::string> events;
};
std::vector<ReadRow> readRows();

// A message the client writes (at `version`, 0 before any answer): the
// call, and the message's bytes.
struct WriteRow {
  const char* label;
  int version;
  std::function<void(fops::CFopsProto&)> action;
  std::string expected;
};
std::vector<WriteRow> writeRows();

}  // namespace fopstest
