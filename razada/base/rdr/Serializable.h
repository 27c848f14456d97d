#pragma once

namespace rdr {

class InStream;
class OutStream;

// An object whose state can be saved to a stream and restored from it.
class Serializable {
 public:
  virtual ~Serializable() = default;
  virtual void deserialize(InStream& in) = 0;
  virtual void serialize(OutStream& out) = 0;
};

}  // namespace rdr
