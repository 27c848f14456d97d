#pragma once

#include <string>
#include <vector>

#include "HeadlessEngine.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ztw::test {

// One entry of the shared file of byte vectors (testdata/channel_values.json).
struct ChannelVector {
  std::string name;
  std::string mode;   // both, decode, encode or error
  Bytes bytes;        // as given; for long ones only the prefix
  size_t length = 0;  // whole length when only a prefix is given
  bool prefixOnly = false;
  Bytes canonical;  // decode: what the values encode back to
  DataTypesVariant::List values;
};

// path: the vector file, testdata/channel_values.json in the source tree.
std::vector<ChannelVector> loadChannelVectors(const char* path);

}  // namespace ztw::test
