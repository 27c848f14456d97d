#pragma once

#include <cstdint>

#include "qvexpr/ExpressionType.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace qvexpr {

// Longest string value on the wire.
constexpr int32_t kMaxWireString = 4096;

// The state of a map being read from a stream that may deliver it in pieces.
struct VariableReader {
  VariableMap map;
  int32_t remaining = -1;  // entries still to come; -1 before the count and when done
};

// Writes booleans, numbers and strings (a string cut to kMaxWireString bytes);
// a regular-expression value is a caller's mistake.
void writeVariables(const VariableMap& map, rdr::OutStream& out);

// Reads as far as the stream allows; finished when remaining is -1 again.
// When the stream would block, its BlockException passes to the caller, who
// calls again with the same state once more data is there.
void readVariables(VariableReader& reader, rdr::InStream& in, int32_t maxCount);

}  // namespace qvexpr
