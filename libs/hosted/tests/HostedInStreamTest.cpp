#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrickleInStream.h"
#include "hosted/HostedInStream.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"

namespace hosted {
namespace {

TEST(HostedInStreamTest, StoredErrorIsThrownEvenWithBytesBeneath) {
  std::string data = "abcdef";
  rdr::MemInStream under(data.data(), int32_t(data.size()));
  HostedInStream in(&under);
  EXPECT_EQ(in.readU8(), 'a');
  in.setPendingError(HostedAuditException(HostedException::Rendezvous, "Audit"));
  EXPECT_EQ(in.nUnread(), 0);
  try {
    in.readU8();
    FAIL() << "no error thrown";
  } catch (const HostedException& e) {
    EXPECT_STREQ(e.getErrorCode(), "RDVAudit");
    EXPECT_EQ(e.getKind(), HostedException::Rendezvous);
  }
  // The byte read before the error was handed back; the rest stays.
  EXPECT_EQ(under.pos(), 1);
  // Re-pointing keeps the error.
  rdr::MemInStream other(data.data(), int32_t(data.size()));
  in.setUnderlying(&other);
  EXPECT_THROW(in.readU8(), HostedException);
}

TEST(HostedInStreamTest, RewindRestoresPositionAndTheUnderlyingPointer) {
  std::string data = "0123456789";
  rdr::MemInStream under(data.data(), int32_t(data.size()));
  HostedInStream in(&under);
  in.readU16();
  in.setCheckpoint();
  EXPECT_EQ(in.pos(), 2);
  EXPECT_EQ(in.readU32(), 0x32333435u);
  EXPECT_EQ(in.pos(), 6);
  in.rewind();
  EXPECT_EQ(in.pos(), 2);
  EXPECT_EQ(under.pos(), 2);
  EXPECT_EQ(in.getPtr(), under.getPtr());
  EXPECT_EQ(in.readU8(), '2');
}

TEST(HostedInStreamTest, NoTransportIsNothingToReadYet) {
  HostedInStream in;
  EXPECT_FALSE(in.check(false, 1));
  EXPECT_THROW(in.readU8(), rdr::BlockException);
  EXPECT_EQ(in.pos(), 0);
}

TEST(HostedInStreamTest, ReadsOfOneToFourBytesAcrossRepointing) {
  // Items of 1, 2, 3 (bytes) and 4 bytes, as an RFB reader takes them; the
  // first transport carries the first half byte by byte, blocking before
  // each byte, and the second the rest.
  std::string first, second;
  std::vector<int> sizes;
  for (int i = 0; i < 40; i++) {
    int n = 1 + i % 4;
    sizes.push_back(n);
    std::string& s = i < 20 ? first : second;
    for (int k = 0; k < n; k++) s += char('A' + (i + k) % 26);
  }
  for (int chunk : {1, 2, 3, 7}) {
    SCOPED_TRACE(chunk);
    rdr::TrickleOptions opt;
    opt.chunk = chunk;
    opt.blockBeforeRefill = true;
    opt.blockAtEnd = true;
    rdr::TrickleInStream a(first, opt), b(second, opt);
    HostedInStream in(&a);
    std::string got;
    size_t item = 0;
    int blocks = 0;
    while (item < sizes.size()) {
      in.setCheckpoint();
      try {
        int n = sizes[item];
        std::string piece;
        if (n == 1) {
          piece += char(in.readU8());
        } else if (n == 2) {
          uint16_t v = in.readU16();
          piece += char(v >> 8);
          piece += char(v);
        } else if (n == 3) {
          char buf[3];
          in.copyBytes(buf, 3);
          piece.assign(buf, 3);
        } else {
          uint32_t v = in.readU32();
          for (int k = 3; k >= 0; k--) piece += char(v >> (8 * k));
        }
        got += piece;
        item++;
      } catch (const rdr::BlockException&) {
        ASSERT_LT(++blocks, 10000) << "reader never got its bytes";
        if (item == 20 && in.underlying() == &a && a.remaining() == 0) in.setUnderlying(&b);
      }
    }
    EXPECT_EQ(got, first + second);
    EXPECT_EQ(in.pos(), int32_t(first.size() + second.size()));
    // The transport learns of the last read at the next call that reaches it.
    in.setCheckpoint();
    EXPECT_EQ(b.pos(), int32_t(second.size()));
  }
}

}  // namespace
}  // namespace hosted
