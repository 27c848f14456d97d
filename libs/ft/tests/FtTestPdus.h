#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fttest {

using Vec = std::vector<uint8_t>;

// One share entry with a "UNIX" block, as written on the wire.
Vec entry(const char* name, uint64_t size);
Vec u64(uint64_t v);
// The payload of sync-flushed deflate, as the offering side sends it.
Vec deflated(const std::string& text);

// Every PDU the reader knows, and the lines the tests' recorder makes of it.
struct PduCase {
  const char* name;  // also the seed file's name
  const char* what;
  Vec pdu;
  std::vector<std::string> lines;
};
std::vector<PduCase> pduCases();

}  // namespace fttest
