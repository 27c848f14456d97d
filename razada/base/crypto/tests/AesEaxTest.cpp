/*
 * Checks EAX at two levels: the context functions against published vectors, and the streams built
 * on them through their wire bytes. The vector tests drive a context in a fixed order of key,
 * nonce, header, message and tag. The stream tests get their wire text from sealStream or build a
 * message by hand. On the wire a message is a 2-byte length, the ciphertext and a 16-byte tag; the
 * length is authenticated as the EAX header and a counter that steps per message serves as the
 * nonce.
 */
#include <gtest/gtest.h>
#include <mbedtls/aes.h>

#include <string>
#include <vector>

#include "HexBytes.h"
#include "crypto/AesEaxStream.h"
#include "crypto/Eax.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

using cryptotest::fromHex;
using cryptotest::toHex;

namespace {

// The fields are hexadecimal text in upper case. Results are compared as text, so a new entry must
// keep that case.
struct Vector {
  const char* msg;
  const char* key;
  const char* nonce;
  const char* header;
  const char* cipher;  // ciphertext and 16-byte tag
};

// The test vectors of the EAX paper (Bellare, Rogaway and Wagner), AES-128.
const Vector kVectors[] = {
    {"", "233952DEE4D5ED5F9B9C6D6FF80FF478", "62EC67F9C3A4A407FCB2A8C49031A8B3", "6BFB914FD07EAE6B",
     "E037830E8389F27B025A2D6527E79D01"},
    {"F7FB", "91945D3F4DCBEE0BF45EF52255F095A4", "BECAF043B0A23D843194BA972C66DEBD",
     "FA3BFD4806EB53FA", "19DD5C4C9331049D0BDAB0277408F67967E5"},
    {"1A47CB4933", "01F74AD64077F2E704C0F60ADA3DD523", "70C3DB4F0D26368400A10ED05D2BFF5E",
     "234A3463C1264AC6", "D851D5BAE03A59F238A23E39199DC9266626C40F80"},
    {"481C9E39B1", "D07CF6CBB7F313BDDE66B727AFD3C5E8", "8408DFFF3C1A2B1292DC199E46B7D617",
     "33CCE2EABFF5A79D", "632A9D131AD4C168A4225D8E1FF755939974A7BEDE"},
    {"40D0C07DA5E4", "35B6D0580005BBC12B0587124557D2C2", "FDB6B06676EEDC5C61D74276E1F8E816",
     "AEB96EAEBE2970E9", "071DFE16C675CB0677E536F73AFE6A14B74EE49844DD"},
    {"4DE3B35C3FC039245BD1FB7D", "BD8E6E11475E60B268784C38C62FEB22",
     "6EAC5C93072D8E8513F750935E46DA1B", "D4482D1CA78DCE0F",
     "835BB4F15D743E350E728414ABB8644FD6CCB86947C5E10590210A4F"},
    {"8B0A79306C9CE7ED99DAE4F87F8DD61636", "7C77D6E813BED5AC98BAA417477A2E7D",
     "1A8C98DCD73D38393B2BF1569DEEFC19", "65D2017990D62528",
     "02083E3979DA014812F59F11D52630DA30137327D10649B0AA6E1C181DB617D7F2"},
    {"1BDA122BCE8A8DBAF1877D962B8592DD2D56", "5FFF20CAFAB119CA2FC73549E20F5B0D",
     "DDE59B97D722156D4D9AFF2BC7559826", "54B9F04E6A09189A",
     "2EC47B2C4954A489AFC7BA4897EDCDAE8CC33B60450599BD02C96382902AEF7F832A"},
    {"6CF36720872B8513F6EAB1A8A44438D5EF11", "A4A4782BCFFD3EC5E7EF6D8C34A56123",
     "B781FCF2F75FA5A8DE97A9CA48E522EC", "899A175897561D7E",
     "0DE18FD0FDD91E7AF19F1D8EE8733938B1E8E7F6D2231618102FDB7FE55FF1991700"},
    {"CA40D7446E545FFAED3BD12A740A659FFBBB3CEAB7", "8395FCF1E95BEBD697BD010BC766AAC3",
     "22E7ADD93CFC6393C57EC0B3C17D6B44", "126735FCC320D25A",
     "CB8920F87A6C75CFF39627B56E3ED197C552D295A7CFC46AFC253B4652B1AF3795B124AB6E"},
};

// Brings toHex output to the case of the vector table, without which equal bytes could compare as
// different text.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(c));
  return s;
}

// Feeds header and message in pieces of the given size (0: whole).
std::string eaxSeal(const Vector& v, size_t piece) {
  // These are fresh copies for each call, since the message is encrypted in place below.
  std::vector<uint8_t> key = fromHex(v.key), nonce = fromHex(v.nonce), header = fromHex(v.header),
                       msg = fromHex(v.msg);
  crypto::EaxContext ctx;
  crypto::eaxSetKey(key.data(), key.size(), ctx);
  crypto::eaxStartMessage(nonce.data(), nonce.size(), ctx);
  // The whole-input step is longer than header and message together, so each loop runs at most
  // once: 8 header bytes and 2 message bytes give a step of 11. An empty message skips its loop
  // altogether.
  size_t step = piece ? piece : header.size() + msg.size() + 1;
  for (size_t at = 0; at < header.size(); at += step)
    crypto::eaxAuthHeader(header.data() + at, std::min(step, header.size() - at), ctx);
  // The ciphertext replaces the plaintext in msg, so the return line joins ciphertext and tag, the
  // layout of the cipher field.
  for (size_t at = 0; at < msg.size(); at += step)
    crypto::eaxEncrypt(msg.data() + at, std::min(step, msg.size() - at), ctx);
  uint8_t tag[16];
  crypto::eaxComputeTag(tag, sizeof tag, ctx);
  return upper(toHex(msg) + toHex(tag, sizeof tag));
}

TEST(Eax, PaperVectors) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(eaxSeal(v, 0), v.cipher) << v.msg;
    // The sizes cover single bytes, pieces that straddle a block and pieces that fill one. In the
    // 21-byte message, the sixth piece of 3 holds bytes 15 to 17 and so crosses the boundary at
    // 16.
    for (size_t piece : {size_t(1), size_t(3), size_t(16)})
      EXPECT_EQ(eaxSeal(v, piece), v.cipher) << v.msg << " in pieces of " << piece;
  }
}

TEST(Eax, DecryptsThePaperVectors) {
  for (const Vector& v : kVectors) {
    std::vector<uint8_t> key = fromHex(v.key), nonce = fromHex(v.nonce), header = fromHex(v.header),
                         sealed = fromHex(v.cipher);
    // What precedes the 16-byte tag is ciphertext: the second vector has 18 bytes, so len is 2.
    size_t len = sealed.size() - 16;
    crypto::EaxContext ctx;
    crypto::eaxSetKey(key.data(), key.size(), ctx);
    crypto::eaxStartMessage(nonce.data(), nonce.size(), ctx);
    crypto::eaxAuthHeader(header.data(), header.size(), ctx);
    // Decryption overwrites the ciphertext, yet the EAX tag covers the ciphertext. The tag check
    // below therefore also shows that the bytes were authenticated in their sealed form.
    crypto::eaxDecrypt(sealed.data(), len, ctx);
    uint8_t tag[16];
    crypto::eaxComputeTag(tag, sizeof tag, ctx);
    EXPECT_EQ(upper(toHex(sealed.data(), len)), v.msg);
    // eaxComputeTag only yields the tag; comparing it with the received one is left to the caller.
    EXPECT_EQ(toHex(tag, 16), toHex(sealed.data() + len, 16));
  }
}

TEST(Eax, EmptyNonceTagIsTheKeyedB) {
  std::vector<uint8_t> key = fromHex(kVectors[0].key);
  crypto::EaxContext ctx;
  crypto::eaxSetKey(key.data(), key.size(), ctx);
  // With an empty nonce, EAX authenticates a single all-zero prefix block. That block is complete,
  // so it is combined with B and encrypted, which makes the result AES(key, B).
  crypto::eaxStartMessage(nullptr, 0, ctx);

  // B = 2 * AES(key, 0), computed here directly.
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  mbedtls_aes_setkey_enc(&aes, key.data(), 128);
  uint8_t l[16] = {}, b[16], n[16];
  mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_ENCRYPT, l, l);
  // Doubles the 128-bit value, first byte most significant: each byte shifts left and takes the
  // top bit of the next. If a bit falls off the front, 0x87 is folded into the last byte, so 80 00
  // ... 00 becomes 00 ... 00 87. The test of l[0] works after the loop because l itself is not
  // changed.
  for (int i = 0; i < 16; i++)
    b[i] = static_cast<uint8_t>((l[i] << 1) | (i < 15 ? l[i + 1] >> 7 : 0));
  if (l[0] & 0x80) b[15] ^= 0x87;
  mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_ENCRYPT, b, n);
  mbedtls_aes_free(&aes);
  EXPECT_EQ(toHex(ctx.n, 16), toHex(n, 16));
}

// Returns the wire bytes of the given texts, flushing after each one so that the next begins a new
// message under the next counter value.
std::string sealStream(const std::vector<uint8_t>& key, const std::vector<uint8_t>& counter,
                       const std::vector<std::string>& msgs) {
  rdr::MemOutStream sink;
  crypto::AesEaxOutStream w(&sink);
  w.setKey(key, counter);
  for (const std::string& m : msgs) {
    w.writeBytes(m.data(), static_cast<int32_t>(m.size()));
    w.flushMessage();
  }
  return std::string(reinterpret_cast<const char*>(sink.data()),
                     static_cast<size_t>(sink.length()));
}

TEST(AesEaxStream, CounterWrapsFromAllOnesToZero) {
  std::vector<uint8_t> key(32, 9);
  std::string wrapped = sealStream(key, std::vector<uint8_t>(16, 0xff), {"first", "second"});
  std::string fromZero = sealStream(key, std::vector<uint8_t>(16, 0), {"second"});
  // The first message takes 2 + 5 + 16 = 23 bytes. What follows was sealed after the all-ones
  // counter stepped, and must equal a message sealed under counter zero.
  EXPECT_EQ(wrapped.substr(2 + 5 + 16), fromZero);
}

TEST(AesEaxStream, KeyGivenAtConstructionMeansZeroCounter) {
  std::vector<uint8_t> key(16, 3);
  rdr::MemOutStream sink;
  crypto::AesEaxOutStream w(&sink, key);
  w.writeBytes("abc", 3);
  w.flush();
  std::string wire(reinterpret_cast<const char*>(sink.data()), static_cast<size_t>(sink.length()));
  // Here the empty counter passed to setKey must give the same bytes as the key-only constructor.
  EXPECT_EQ(wire, sealStream(key, {}, {"abc"}));

  rdr::MemInStream in(sink.data(), sink.length());
  crypto::AesEaxInStream r(&in, key);
  char got[3];
  r.copyBytes(got, 3);
  EXPECT_EQ(std::string(got, 3), "abc");
}

TEST(AesEaxStream, EmptyBodyStillCarriesATag) {
  // A length field 00 00 and its tag: what a peer may send, though our writer does not.
  std::vector<uint8_t> key(16, 5);
  // Seals message zero by hand: the nonce is counter 0 and the two length bytes are the header,
  // with no call to encrypt.
  crypto::EaxContext ctx;
  crypto::eaxSetKey(key.data(), key.size(), ctx);
  uint8_t nonce[16] = {};
  crypto::eaxStartMessage(nonce, sizeof nonce, ctx);
  uint8_t wire[2 + 16] = {0, 0};
  crypto::eaxAuthHeader(wire, 2, ctx);
  crypto::eaxComputeTag(wire + 2, 16, ctx);
  // The handmade message used up counter 0, so the writer starts at 1. The 1 stands in the first
  // byte because the counter is least significant byte first.
  std::string rest = sealStream(
      key, std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {"next"});
  std::string all = std::string(reinterpret_cast<char*>(wire), sizeof wire) + rest;

  rdr::MemInStream in(all.data(), static_cast<int32_t>(all.size()));
  crypto::AesEaxInStream r(&in, key);
  // The read must pass over the empty message and still step the counter, or the tag of the second
  // message would not match.
  char got[4];
  r.copyBytes(got, 4);
  EXPECT_EQ(std::string(got, 4), "next");

  // Index 5 is the fourth tag byte, after the two length bytes. The reader must refuse it even
  // though there is no body to protect.
  all[5] ^= 1;  // the empty message's tag
  rdr::MemInStream bad(all.data(), static_cast<int32_t>(all.size()));
  crypto::AesEaxInStream r2(&bad, key);
  EXPECT_THROW(r2.readU8(), plat::Exception);
}

TEST(AesEaxStream, RefusesASavedPositionOutsideItsBlock) {
  rdr::MemOutStream sink, state;
  crypto::AesEaxOutStream w(&sink, std::vector<uint8_t>(16, 1));
  w.serialize(state);
  std::vector<uint8_t> s(state.data(), state.data() + state.length());
  // The position is the last field of the state, so its low byte is the last byte; 17 is past the
  // end of a 16-byte block. A field added after it would make this patch hit something else.
  s[s.size() - 1] = 17;  // ciphertext position
  rdr::MemInStream in(s.data(), static_cast<int32_t>(s.size()));
  crypto::AesEaxOutStream fresh(&sink);
  try {
    fresh.deserialize(in);
    // Without this a state that was wrongly accepted would let the test pass, as the only other
    // check is in the handler.
    ADD_FAILURE() << "restored";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "EAX state: position outside its block");
  }
}

}  // namespace
