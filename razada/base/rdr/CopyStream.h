#pragma once

namespace rdr {

class InStream;
class OutStream;

// Copies until the input ends (true). False when a non-blocking input has
// nothing ready, or the output has no room and throwWhenFull is off; with it
// on, a full output throws OutStreamFull.
bool copyStream(InStream& in, OutStream& out, bool throwWhenFull);

}  // namespace rdr
