#pragma once

#include <cstdint>

namespace ft {

// One file download on one connection: the share's sequence number and a
// file number the receiving side's owner chose.
struct StreamId {
  uint32_t seq = 0;
  uint32_t file = 0;
  friend bool operator<(const StreamId& a, const StreamId& b) {
    return a.seq != b.seq ? a.seq < b.seq : a.file < b.file;
  }
  friend bool operator==(const StreamId& a, const StreamId& b) {
    return a.seq == b.seq && a.file == b.file;
  }
};

// PDU types of the file-share extension.
enum PduType : uint32_t {
  kShareCtrl = 1,
  kReqShare = 2,
  kShareData = 3,
  kReqFile = 4,
  kUpdateByteLimit = 5,
  kFileData = 6,
  kFileError = 7,
  kAbortFile = 8,
  kReleaseShare = 9,
  kFileDataZ = 10,
};

constexpr uint64_t kToEnd = ~uint64_t(0);

}  // namespace ft
