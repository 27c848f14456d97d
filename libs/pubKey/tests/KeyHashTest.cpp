// Key identifiers, listing lines, ECDSA signatures from DER, the signed
// user name and the dialog registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plat/Base64.h"
#include "plat/Exception.h"
#include "pubKey/AuthkeyDlgs.h"
#include "pubKey/CAuthPubkey.h"
#include "pubKey/KeyHash.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a buffer from literal bytes; the size is cast because assign counts in int32_t.
plat::MBuf buf(const Bytes& b) {
  plat::MBuf m;
  m.assign(int32_t(b.size()), b.data());
  return m;
}
Bytes bytesOf(const plat::MBuf& m) { return Bytes(m.data(), m.data() + m.size()); }

// DER gives r and s each its own length, while the raw form is r followed by s at one common
// width, so that a reader can split it in the middle.
TEST(EcdsaDer, RewritesToEqualWidthIntegersOrRefuses) {
  struct Case {
    const char* what;
    Bytes der;
    Bytes raw;         // empty: refused
    const char* text;  // the refusal
  };
  // In the padded case r is 01 02 03 and s is 09, so s becomes 00 00 09 and the result has six
  // bytes. In the case before it the 00 ahead of 81 only marks the number as positive and is
  // dropped, which leaves one byte for each integer.
  const Case cases[] = {
      {"one byte each", {0x30, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x07}, {0x05, 0x07}, ""},
      {"a leading zero dropped",
       {0x30, 0x07, 0x02, 0x02, 0x00, 0x81, 0x02, 0x01, 0x01},
       {0x81, 0x01},
       ""},
      {"s padded to r's width",
       {0x30, 0x08, 0x02, 0x03, 0x01, 0x02, 0x03, 0x02, 0x01, 0x09},
       {0x01, 0x02, 0x03, 0x00, 0x00, 0x09},
       ""},
      {"a sequence one byte longer than the buffer",
       {0x30, 0x07, 0x02, 0x01, 0x05, 0x02, 0x01, 0x07},
       {},
       "Bad ASN.1"},
      {"not a sequence", {0x31, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x07}, {}, "Bad ASN.1"},
      {"not an integer", {0x30, 0x06, 0x04, 0x01, 0x05, 0x02, 0x01, 0x07}, {}, "Bad ASN.1"},
      {"an integer past the end",
       {0x30, 0x06, 0x02, 0x09, 0x05, 0x02, 0x01, 0x07},
       {},
       "Bad ASN.1"},
      {"cut inside s", {0x30, 0x05, 0x02, 0x01, 0x05, 0x02, 0x01}, {}, "Bad ASN.1"},
      {"a three-byte length", {0x30, 0x83, 0x00, 0x00, 0x06}, {}, "unexpected ASN.1 data"},
      {"empty", {}, {}, "Bad ASN.1"},
      {"two empty integers", {0x30, 0x05, 0x02, 0x00, 0x02, 0x01, 0x00}, {}, "Bad ASN.1"},
  };
  // Good and refused inputs share the loop: a good one must reach the comparison with raw, and an
  // exception is accepted only where raw is empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::MBuf sig = buf(c.der);
    try {
      pubKey::ecdsaDerToRaw(sig);
      EXPECT_EQ(bytesOf(sig), c.raw);
    } catch (const plat::Exception& e) {
      EXPECT_TRUE(c.raw.empty()) << e.msg();
      EXPECT_STREQ(e.msg(), c.text);
      // A refused signature is left as it came, so the conversion must not write to the buffer
      // before the whole input has been checked.
      EXPECT_EQ(bytesOf(sig), c.der) << "unchanged on failure";
    }
  }
}

// An entry is a form byte, a hash length, the hash, a name length and the name. Form 7 is unknown:
// its five hash bytes are read and dropped, yet the name "bob" after them is still found.
TEST(KeyHash, WireEntriesAreReadWholeAndOnlyKnownFormsKeepTheirHash) {
  struct Case {
    const char* what;
    Bytes wire;
    int keeps;  // 1, 2 or 0 (no hash), -1 refused
    std::string user;
  };
  // The 0xee at the end does not belong to the entry. The entry with length 65 stops right after
  // that byte, so it has to be refused on the length alone, before any hash is read. In the last
  // case 0xc3 lacks its second byte and becomes U+FFFD, written ef bf bd, while the "(" stays.
  const Case cases[] = {
      {"form 1", {1, 3, 0xa, 0xb, 0xc, 5, 'a', 'l', 'i', 'c', 'e', 0xee}, 1, "alice"},
      {"form 2", {2, 2, 0xa, 0xb, 0, 0xee}, 2, ""},
      {"form 7", {7, 5, 1, 2, 3, 4, 5, 3, 'b', 'o', 'b', 0xee}, 0, "bob"},
      {"length 65", {1, 65}, -1, ""},
      {"length 0", {1, 0, 0}, -1, ""},
      {"bad UTF-8 repaired", {1, 1, 9, 2, 0xc3, 0x28, 0xee}, 1, "\xef\xbf\xbd("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rdr::MemInStream in(c.wire.data(), int32_t(c.wire.size()));
    try {
      pubKey::KeyHash h = pubKey::KeyHash::read(in);
      EXPECT_EQ(c.keeps, h.pubkeySha256.size() ? 1 : h.spkiSha1.size() ? 2 : 0);
      EXPECT_EQ(std::string(h.username.c_str()), c.user);
      // Getting 0xee here shows that neither too few nor too many bytes were taken, so the next
      // entry in a list would start in the right place.
      EXPECT_EQ(in.readU8(), 0xee) << "the whole entry was read";
    } catch (const plat::ProtocolError& e) {
      EXPECT_EQ(c.keeps, -1);
      EXPECT_STREQ(e.msg(), "Protocol error: unexpected hash length");
    }
  }
}

// The name's length goes in one byte, so a name of 300 bytes is cut to 255.
TEST(KeyHash, WritingCutsTheUserNameAndShortTextsShowTheStart) {
  pubKey::KeyHash h;
  h.pubkeySha256 = buf(Bytes(32, 0xfb));
  h.username = plat::String(std::string(300, 'u').c_str());
  rdr::MemOutStream out;
  h.write(out);
  ASSERT_EQ(out.length(), 2 + 32 + 1 + 255);
  EXPECT_EQ(out.data()[0], 1);
  EXPECT_EQ(out.data()[1], 32);
  // Offset 34 follows the form byte, the length byte and the 32 hash bytes, and holds the length
  // of the name.
  EXPECT_EQ(out.data()[34], 255);
  // Three bytes of 0xfb encode as "+/v7", so the 16 characters shown stand for the first 12 bytes
  // of the hash.
  EXPECT_STREQ(h.shortText().c_str(), "+/v7+/v7+/v7+/v7...");

  pubKey::KeyHash spki;
  // Ten bytes, of which the short text shows eight as 16 hex digits; the two 0xff at the end are
  // left out.
  spki.spkiSha1 = buf({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xff, 0xff});
  EXPECT_STREQ(spki.shortText().c_str(), "SPKI-SHA-1:0123456789abcdef...");
  EXPECT_STREQ(pubKey::KeyHash().shortText().c_str(), "");
}

// A line is an identifier, then optionally a user name and options, separated by spaces. A plain
// identifier must decode to 32 bytes and one after "SPKI-SHA-1:" to 20, so id21 with the prefix
// and id20 without it are refused.
TEST(AuthkeyListEntry, LinesParseAndEscapeAsWritten) {
  const std::string id32 = plat::base64Encode(32, std::string(32, '\x11').data()).c_str();
  const std::string id20 = plat::base64Encode(20, std::string(20, '\x22').data()).c_str();
  const std::string id21 = plat::base64Encode(21, std::string(21, '\x22').data()).c_str();
  struct Case {
    std::string line;
    bool ok;
    int form;
    const char* user;  // null: none
    bool advertize;
  };
  // A backslash escapes a space, a backslash, n and r in the name; any other escape, or a
  // backslash at the end, refuses the line. Options are separated by ';', unknown ones are skipped
  // and the name is matched in either case. An empty advertize value means true, an unknown one
  // such as "maybe" means false.
  const Case cases[] = {
      {id32 + " alice@host", true, 1, "alice@host", false},
      {id32, true, 1, nullptr, false},
      {"SPKI-SHA-1:" + id20 + " a\\ b\\\\c\\nd\\re advertize=no", true, 2, "a b\\c\nd\re", false},
      {"SPKI-SHA-1:" + id20 + " bob advertize=", true, 2, "bob", true},
      {id32 + " bob other=1;ADVERTIZE=yes", true, 1, "bob", true},
      {id32 + " bob advertize=maybe", true, 1, "bob", false},
      {"SPKI-SHA-1:" + id21 + " bob advertize=no", false, 0, nullptr, false},
      {id20 + " bob", false, 0, nullptr, false},
      {id32 + " bad\\escape", false, 0, nullptr, false},
      {id32 + " end\\", false, 0, nullptr, false},
      {"!!!! bob", false, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    pubKey::AuthkeyListEntry e;
    // Filled beforehand to show two things: a refused line leaves the entry untouched, and a good
    // line without a user sets the name back to null.
    e.username = plat::String("before");
    ASSERT_EQ(e.parse(c.line.c_str()), c.ok);
    if (!c.ok) {
      EXPECT_STREQ(e.username.c_str(), "before") << "unchanged";
      continue;
    }
    EXPECT_EQ(e.pubkeySha256.size(), c.form == 1 ? 32 : 0);
    EXPECT_EQ(e.spkiSha1.size(), c.form == 2 ? 20 : 0);
    if (c.user)
      EXPECT_STREQ(e.username.c_str(), c.user);
    else
      EXPECT_TRUE(e.username.isNull());
    EXPECT_EQ(e.advertize, c.advertize);
    // Written again, the line reads back the same entry.
    pubKey::AuthkeyListEntry again;
    ASSERT_TRUE(again.parse(e.toText().c_str())) << e.toText().c_str();
    EXPECT_EQ(std::string(again.username.c_str()), std::string(e.username.c_str()));
    EXPECT_EQ(again.advertize, e.advertize);
  }
  pubKey::AuthkeyListEntry written;
  written.pubkeySha256 = buf(Bytes(32, 0x11));
  written.username = plat::String("two words");
  written.advertize = true;
  // The space in the name is written escaped, as it would otherwise end the name and start the
  // options.
  EXPECT_EQ(std::string(written.toText().c_str()), id32 + " two\\ words advertize=true");
}

// The limit is in bytes, but a character is kept whole or not at all. 254 letters and a two-byte
// character make 256, so the character goes and 254 bytes stay; with 253 letters it ends exactly
// at 255 and stays, and only the "b" after it goes.
TEST(SignedUsername, IsCutTo255BytesOnACharacterBoundary) {
  struct Case {
    std::string name;
    size_t kept;
  };
  const std::string e2 = "\xc3\xa9";      // two bytes
  const std::string e3 = "\xe2\x82\xac";  // three bytes
  const Case cases[] = {
      {std::string(255, 'a'), 255},
      {std::string(256, 'a'), 255},
      {std::string(254, 'a') + e2, 254},  // the é would end at 256
      {std::string(253, 'a') + e2 + "b", 255},
      {std::string(253, 'a') + e3, 253},
      {std::string(100, 'a') + e3 + std::string(200, 'b'), 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    const plat::String cut = pubKey::signedUsername(c.name.c_str());
    EXPECT_EQ(std::strlen(cut.c_str()), c.kept);
    // What is kept must be the start of the name, unchanged.
    EXPECT_EQ(c.name.compare(0, c.kept, cut.c_str()), 0);
  }
  // No name at all is signed as an empty one.
  EXPECT_STREQ(pubKey::signedUsername(nullptr).c_str(), "");
}

// Returns no dialog: the test needs to know only which factory was asked.
struct Choice : pubKey::AuthkeyChoiceDlgFactory {
  std::unique_ptr<pubKey::AuthkeyChoiceDlg> create(vwr::CSession*,
                                                   pubKey::AuthkeyChoiceDlgCallback*) override {
    made++;
    return nullptr;
  }
  int made = 0;
};
struct Pin : pubKey::AuthkeyPinDlgFactory {
  std::unique_ptr<pubKey::AuthkeyPinDlg> create(vwr::CSession*, pubKey::AuthkeyPinDlgCallback*,
                                                uint8_t flag) override {
    // Keeps the flag as it arrives, after the conversion to uint8_t.
    flags.push_back(flag);
    return nullptr;
  }
  std::vector<int> flags;
};

TEST(AuthkeyDlgs, TheRegistryAsksTheLastRegisteredFactory) {
  // The registry is shared by the whole program, so the test empties it first and does not depend
  // on what ran before.
  pubKey::setAuthkeyChoiceDlgFactory(nullptr);
  pubKey::setAuthkeyPinDlgFactory(nullptr);
  try {
    pubKey::createAuthkeyChoiceDlg(nullptr, nullptr);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "No AuthkeyChoiceDlgFactory");
  }
  try {
    pubKey::createAuthkeyPinDlg(nullptr, nullptr, 1);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "No AuthkeyPinDlgFactory");
  }
  Choice first, second;
  Pin pin;
  pubKey::setAuthkeyChoiceDlgFactory(&first);
  // Replaces the first factory; the two are not asked in turn.
  pubKey::setAuthkeyChoiceDlgFactory(&second);
  pubKey::setAuthkeyPinDlgFactory(&pin);
  pubKey::createAuthkeyChoiceDlg(nullptr, nullptr);
  // 0x100 does not fit in a byte, and its low eight bits are 0, so the factory sees 0.
  pubKey::createAuthkeyPinDlg(nullptr, nullptr, 0x100);
  EXPECT_EQ(first.made, 0);
  EXPECT_EQ(second.made, 1);
  EXPECT_EQ(pin.flags, std::vector<int>{0}) << "the flag goes as one byte";
  // The factories are local objects, so the registry must not keep their addresses after the test.
  pubKey::setAuthkeyChoiceDlgFactory(nullptr);
  pubKey::setAuthkeyPinDlgFactory(nullptr);
}

TEST(SignatureTypes, HaveTheirNames) {
  EXPECT_STREQ(pubKey::signatureTypeName(1), "RSA-PSS-SHA256");
  EXPECT_STREQ(pubKey::signatureTypeName(3), "RSA-PKCS1-v1.5-SHA1");
  EXPECT_STREQ(pubKey::signatureTypeName(6), "ECDSA-P521-SHA256");
  // A number outside the known types gives null, not a placeholder text, so a caller has to check
  // before printing it.
  EXPECT_EQ(pubKey::signatureTypeName(7), nullptr);
  EXPECT_EQ(pubKey::signatureTypeName(-1), nullptr);
}

}  // namespace

#include "CatalogueCheck.h"
#include "pubKey/PubkeyStrings.h"

namespace {

TEST(PubkeyStrings, CatalogueIsCompleteAndOrdered) {
  // The expected result is a fixed number: a change to the catalogue that alters the count has to
  // change it here too.
  EXPECT_EQ(loctest::checkCatalogue(pubKey::catalogue(), "pubKey_"), 39u);
}

}  // namespace
