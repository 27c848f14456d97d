/*
 * Tests how pre-shared keys are written into and read from a set of name=hex strings.
 * writePskEntries adds an entry for the own key, one for the peer's and, when given, one for the
 * peer's RSA hash; readPskEntries finds them again among entries of other kinds. The set is
 * ordered, so insertion order plays no part in which duplicate is taken. The reader reports its
 * failures with one message and leaves its output untouched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "crypto/PskEntries.h"
#include "plat/Exception.h"

using cryptotest::fromHex;
using cryptotest::toHex;

namespace {

// Measures with strlen, so the data must hold no zero byte.
crypto::Bytes bytes(const char* s) {
  return crypto::Bytes(reinterpret_cast<const uint8_t*>(s), strlen(s));
}

TEST(PskEntries, WriteAndReadBack) {
  plat::StringSet set;
  std::vector<uint8_t> own = fromHex("00112233445566778899aabbccddeeff"), peer = {0xab, 0xcd};
  crypto::writePskEntries(set, own, peer, {});
  ASSERT_EQ(set.size(), 2u);
  // Sixteen key bytes become 32 digits behind the 6 characters of "myPsk=".
  EXPECT_EQ(strlen(set.begin()->get()), 6u + 32u);
  EXPECT_STREQ(set.begin()->get(), "myPsk=00112233445566778899aabbccddeeff");
  EXPECT_STREQ(std::next(set.begin())->get(), "peerPsk=abcd");

  plat::MBuf gotOwn, gotPeer;
  crypto::readPskEntries(set, gotOwn, gotPeer);
  EXPECT_EQ(toHex(gotOwn.data(), static_cast<size_t>(gotOwn.size())), toHex(own));
  EXPECT_EQ(toHex(gotPeer.data(), static_cast<size_t>(gotPeer.size())), "abcd");
  EXPECT_TRUE(gotOwn.secure());
}

// Gives own/peer/hash in hexadecimal, or the failure message. The hash part stays empty when it is
// not asked for.
std::string readOutcome(std::vector<const char*> entries, bool askHash) {
  plat::StringSet set;
  for (const char* e : entries) set.insert(plat::String(e));
  plat::MBuf own, peer, hash;
  // The own key starts out as one known byte, which shows whether a failed read wrote to it.
  own.assign(1, reinterpret_cast<const uint8_t*>("k"));
  try {
    crypto::readPskEntries(set, own, peer, askHash ? &hash : nullptr);
  } catch (const plat::Exception& e) {
    EXPECT_EQ(own.size(), 1) << "outputs untouched";
    return e.msg();
  }
  return toHex(own.data(), static_cast<size_t>(own.size())) + "/" +
         toHex(peer.data(), static_cast<size_t>(peer.size())) + "/" +
         toHex(hash.data(), static_cast<size_t>(hash.size()));
}

TEST(PskEntries, ReadRules) {
  const std::string fail = "PSK not available for connection";
  EXPECT_EQ(readOutcome({"myPsk=01", "peerPsk=02"}, false), "01/02/");
  EXPECT_EQ(readOutcome({"myPsk=01"}, false), fail);
  EXPECT_EQ(readOutcome({"peerPsk=02"}, false), fail);
  EXPECT_EQ(readOutcome({"myPsk=0g", "peerPsk=02"}, false), fail);
  // An odd number of digits is refused like a digit that is not hexadecimal.
  EXPECT_EQ(readOutcome({"myPsk=012", "peerPsk=02"}, false), fail);
  // The first entry of a kind in sort order counts.
  EXPECT_EQ(readOutcome({"myPsk=01", "myPsk=zz", "peerPsk=02"}, false), "01/02/");
  // "0g" sorts before "11", and the reader does not go on to the good entry behind the bad one.
  EXPECT_EQ(readOutcome({"myPsk=0g", "myPsk=11", "peerPsk=02"}, false), fail);
  // The peer's RSA hash: needed when asked for, in the way when not.
  EXPECT_EQ(readOutcome({"myPsk=01", "peerPsk=02", "peerRsaHash=0a0b"}, true), "01/02/0a0b");
  EXPECT_EQ(readOutcome({"myPsk=01", "peerPsk=02"}, true), fail);
  EXPECT_EQ(readOutcome({"myPsk=01", "peerPsk=02", "peerRsaHash=xy"}, true), fail);
  EXPECT_EQ(readOutcome({"myPsk=01", "peerPsk=02", "peerRsaHash=0a0b"}, false), fail);
  // A hash that does not decode counts as absent, so it blocks nothing when none is asked for.
  EXPECT_EQ(readOutcome({"myPsk=01", "peerPsk=02", "peerRsaHash=xy"}, false), "01/02/");
  // Entries of other kinds do not matter.
  EXPECT_EQ(readOutcome({"a=1", "myPsk=01", "my=5", "peerPsk=02", "z"}, false), "01/02/");

  plat::StringSet set;
  crypto::writePskEntries(set, bytes("k"), bytes("p"), bytes("\x01\x02"));
  EXPECT_EQ(set.size(), 3u);
  EXPECT_EQ(set.count(plat::String("peerRsaHash=0102")), 1u);
}

}  // namespace
