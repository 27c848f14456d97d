// The fuzz targets' seed corpora: vectors of the tests. This checks that the
// files in the tree match them; with QTM_WRITE_FUZZ_CORPUS set it writes
// them instead.
#include <gtest/gtest.h>

#include <string>

#include "BootstrapFixture.h"
#include "FuzzCorpus.h"
#include "ScratchDir.h"
#include "hosted/Bed.h"
#include "hosted/Package.h"
#include "hosted/PeerUser.h"
#include "plat/Time.h"
#include "rdr/MemOutStream.h"

namespace {

using plattest::Corpus;

std::string bytes(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// One map with a member of each kind the seeds need: text, integer, flag, time, raw bytes, an
// encoded map held as raw bytes, and a list. The decode, lookup and package seeds all embed it, so
// changing one value here changes several files of the corpus at once.
std::string document() {
  hosted::BedMap map;
  map.setString("any/name", "alpha");
  // 70000 is above 65535, so the number does not fit in 16 bits.
  map.set("any/count", hosted::BedPtr(new hosted::BedInt(70000)));
  map.setBool("any/on", true);
  map.set("any/when", hosted::BedPtr(new hosted::BedTime(plat::makeTime(2025, 5, 6, 7, 8, 9))));
  // The length has to be given: the second byte is zero, so a length found by searching for the
  // terminator would be 1 and not 4.
  map.set("any/ip-address", hosted::BedPtr(new hosted::BedOpaque("\x7F\0\0\1", 4)));
  hosted::BedMap inner;
  inner.setString("x", "any/name");
  // The inner map is encoded first and stored as opaque bytes, so the outer document holds a
  // document inside a byte string and not a nested map.
  std::vector<uint8_t> innerBytes = hosted::bedEncode(inner);
  map.set("any/application-data", hosted::BedPtr(new hosted::BedOpaque(
                                      innerBytes.data(), static_cast<int32_t>(innerBytes.size()))));
  // The list mixes a string with an empty map, so its elements differ in kind and one of them has
  // no content.
  hosted::BedPtr seq(new hosted::BedSeq);
  seq->asSeq().append(hosted::BedPtr(new hosted::BedString("alpha")));
  seq->asSeq().append(hosted::BedPtr(new hosted::BedMap));
  map.set("any/list", seq);
  return bytes(hosted::bedEncode(map));
}

TEST(FuzzCorpus, SeedsAreTheTestsVectors) {
  const std::string doc = document();
  const std::string unknown = "\xE5\x01\x02\x04\x07\x82\x02hi";
  std::string seqs;
  // 31 copies of three bytes give 93 bytes. The line after the loop turns the last byte from 1 to
  // 0, so the final copy differs from the 30 before it.
  for (int i = 0; i < 31; i++) seqs += "\xE1\x01\x01";
  seqs.back() = '\0';
  // Each seed is one leading byte followed by the data. "map_top" and "map" carry the same
  // document and differ only in that byte, 1 against 0. Literals with zero bytes inside are given
  // with their length: "time" starts with a zero, so without the 10 it would become an empty
  // string.
  Corpus decode = {
      {"map_top", std::string(1, '\1') + doc},
      {"map", std::string(1, '\0') + doc},
      {"empty_map", std::string("\1\xE0\x01\x00", 4)},
      {"unknown_items", std::string(1, '\0') + unknown},
      {"nested_31", std::string(1, '\0') + seqs},
      {"time", std::string("\0\x62\x00\xFD\x29\xB0\x41\x12\x00\x00", 10)},
  };
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/libs/hosted/fuzz/corpus/BedDecodeFuzz", decode);
  // Here the leading byte is the length of the key that follows: 8 for "any/list", 3 for "any", 1
  // for "k". A key of another length needs its byte changed too, or the split between key and
  // document moves. "any" begins the document's member names but is no member itself.
  Corpus lookup = {
      {"list", std::string(1, 8) + "any/list" + doc},
      {"missing", std::string(1, 3) + "any" + doc},
      {"not_a_map", std::string("\1k\xE1\x01\x00", 5)},
  };
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/libs/hosted/fuzz/corpus/BedLookupFuzz", lookup);
  // The sections are added as "b" and then "a", so not in the order of their names. The document
  // goes in with its explicit size because it contains zero bytes.
  hosted::PackageWriter writer;
  writer.addSection("b", doc.data(), doc.size());
  writer.addSection("a", "first", 5);
  writer.addSection("zzz.package.signature", "sig", 3);
  rdr::MemOutStream out;
  writer.write(out);
  // The written package is copied by pointer and length for the same reason: it is binary data,
  // and a zero byte must not end it.
  Corpus package = {
      {"three_sections",
       std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.length()))},
      {"empty", std::string("\x2E\xBE\xDE\xE0\0\0\0\x14\0\0\0\0\0\0\0\x14\xF1\x04\xEA\xCE", 20)},
  };
  plattest::checkOrWriteCorpus(std::string(QTM_SOURCE_DIR) + "/libs/hosted/fuzz/corpus/PackageFuzz",
                               package);
}

// Bootstrap documents and vendor packages made as the tests make them, at
// a fixed time and with a certificate of the tree, so the bytes stay the
// same; the signature is any bytes (the targets have no trust manager).
TEST(FuzzCorpus, BootstrapAndVendorSeeds) {
  hostedtest::BootstrapSpec spec;
  spec.validFrom = plat::makeTime(2024, 1, 2, 3, 4, 5);
  spec.parameters = {{"enterprise/website-uri", "https://www.example"},
                     {"enterprise/portal-uri", "https://portal.example"}};
  // Copied after the time and the parameters are set, so it inherits both and differs only in its
  // URIs. The copy for the signed document further down is made the same way.
  hostedtest::BootstrapSpec http = spec;
  http.bootstrapUris = {"http://one.example/bootstrap", "https://two.example:8443/b"};
  http.discoveryUri = "";
  const std::string cert =
      plattest::readFile(std::string(QTM_SOURCE_DIR) + "/libs/hosted/tests/data/fuzz-anchor.pem");
  // Ends the test before any seed is compared or written. Otherwise a run in writing mode could
  // store seeds built around an empty certificate.
  ASSERT_FALSE(cert.empty());
  hostedtest::BootstrapSpec withCerts = spec;
  // Only this copy gets the two extra parameters. The unsigned document is built from the
  // untouched spec and so carries no certificate.
  withCerts.parameters.push_back({"certificates", cert});
  withCerts.parameters.push_back({"algorithm", "tolmar/rsapss-sha256"});
  hosted::BedMap signedDoc;
  signedDoc.set("any/signed-data", hostedtest::signedData(withCerts));
  // A constant fill keeps the seed repeatable. RSA-PSS normally mixes in a random salt, so a
  // computed signature would differ on each run and never match the stored file.
  std::string sig(256, '\x5A');
  signedDoc.set("any/signed-data-signature", hosted::BedPtr(new hosted::BedOpaque(
                                                 sig.data(), static_cast<int32_t>(sig.size()))));
  const std::string unsignedDoc = hostedtest::unsignedDocument(spec);
  Corpus bootstrap = {
      {"unsigned", unsignedDoc},
      {"no_signature_member", hostedtest::unsignedDocument(spec, false)},
      {"http_bootstrap", hostedtest::unsignedDocument(http)},
      {"signed", bytes(hosted::bedEncode(signedDoc))},
  };
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/libs/hosted/fuzz/corpus/BootstrapConfigFuzz", bootstrap);
  // "bad_then_good" puts a text that is no certificate ahead of the usable one, so a reader has to
  // get past the first entry to reach the second. "client_sections" adds two sections of its own,
  // and the key there is just the text "key".
  Corpus vendor = {
      {"one_anchor", hostedtest::vendorPackage({cert}, unsignedDoc)},
      {"bad_then_good", hostedtest::vendorPackage({"not a certificate", cert}, unsignedDoc)},
      {"client_sections",
       hostedtest::vendorPackage({cert}, hostedtest::unsignedDocument(http),
                                 {{"client.certificate", cert}, {"client.key", "key"}})},
  };
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/libs/hosted/fuzz/corpus/VendorConfigFuzz", vendor);
}

}  // namespace

namespace {

// Builds a frame: one byte each for type, version and payload length, then the payload. The
// 16-byte challenge of type 129 becomes 0x81 0x00 0x10 and its text, 19 bytes in all. The casts
// keep the low eight bits, so a payload must stay within 255 bytes: 300 would be announced as 44.
std::string relayFrame(int type, const std::string& payload = "", int version = 0) {
  return std::string{char(type), char(version), char(payload.size())} + payload;
}

hosted::BedPtr opaque(const std::string& s) {
  return hosted::BedPtr(new hosted::BedOpaque(s.data(), static_cast<int32_t>(s.size())));
}

}  // namespace

TEST(FuzzCorpus, RelayFramesAndPeerData) {
  const std::string challenge = relayFrame(129, "0123456789abcdef");
  // The leading byte belongs to the seed and not to the first frame. "handover" ends with 12 bytes
  // that have no frame header, as they follow the last frame directly: 1 + 19 + 3 + 3 + 12 = 38
  // bytes. "version_1" differs from the challenge in its version byte and also in its shorter
  // payload of 10 bytes.
  Corpus relay = {
      {"handover",
       std::string(1, 7) + challenge + relayFrame(130) + relayFrame(131) + "RFB 005.000\n"},
      {"failed_7", std::string(1, 2) + relayFrame(128, "\x07")},
      {"version_1", std::string(1, 1) + relayFrame(129, "0123456789", 1)},
      {"second_challenge", std::string(1, 20) + challenge + challenge},
  };
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/libs/hosted/fuzz/corpus/DataRelayFrameFuzz", relay);

  hosted::BedMap psk;
  psk.set("any/rfb-psk", opaque(std::string(16, 'k')));
  hosted::BedMap both;
  both.set("any/rfb-psk", opaque(std::string(16, 'k')));
  both.set("any/rfb-rsa-sha256", opaque(std::string(32, 'd')));
  hosted::BedMap action;
  // The attributes are one list of two maps, told apart by their "/type" member: the user's data
  // first, then the conditions, which hold a list of names of their own.
  hosted::BedPtr list(new hosted::BedSeq);
  hosted::BedPtr user(new hosted::BedMap);
  user->asMap().setString("/type", "connection-broker/common/user-data");
  user->asMap().setString("cnn/user-name", "Ann");
  user->asMap().setString("cnn/user-email", "ann@example.com");
  hosted::BedPtr conditions(new hosted::BedMap);
  conditions->asMap().setString("/type", "security/principal/conditions");
  hosted::BedPtr names(new hosted::BedSeq);
  // The name comes from the constant in PeerUser, so changing that constant changes the
  // "attributes" seed, and this test fails until the stored file is written again.
  names->asSeq().append(
      hosted::BedPtr(new hosted::BedString(hosted::PeerUser::kPassjoinCondition)));
  conditions->asMap().set("scy/conditions", names);
  list->asSeq().append(user);
  list->asSeq().append(conditions);
  action.set("any/attributes", list);
  // The leading byte differs with the shape of the data: 0 for the key alone, 2 for key and
  // digest, 1 for the attributes.
  Corpus peer = {
      {"psk", std::string(1, 0) + bytes(hosted::bedEncode(psk))},
      {"psk_and_digest", std::string(1, 2) + bytes(hosted::bedEncode(both))},
      {"attributes", std::string(1, 1) + bytes(hosted::bedEncode(action))},
  };
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/libs/hosted/fuzz/corpus/PeerDataFuzz", peer);
}

// The broker's answers in the form the cloud double gives them: its
// connectivity options, a peer-to-peer answer carrying a completion offer,
// a data-relay answer with one relay end, and a mismatched option pair.
TEST(FuzzCorpus, BrokerAnswers) {
  auto option = [](const char* type, const char* uri) {
    hosted::BedPtr o(new hosted::BedMap);
    o->asMap().setString("/type", type);
    o->asMap().setString("rns/rendezvous-uri", uri);
    return o;
  };
  // Builds a whole connectivity answer in which only the relay's URI varies. The peer-to-peer
  // option keeps its fixed URI, so passing that same URI gives a matching pair and passing another
  // host gives the mismatch.
  auto options = [&](const char* relayUri) {
    hosted::BedMap answer;
    hosted::BedPtr list(new hosted::BedSeq);
    list->asSeq().append(option("connection-broker/peer-to-peer/connectivity-peer-to-peer",
                                "https://127.0.0.1:4443/rendezvous"));
    list->asSeq().append(option("connection-broker/data-relay/connectivity-data-relay", relayUri));
    answer.set("cnn/connectivity-options", list);
    return bytes(hosted::bedEncode(answer));
  };

  hosted::BedMap p2p;
  hosted::BedPtr offer(new hosted::BedMap);
  offer->asMap().set("rns/shared-secret", opaque(std::string(16, 's')));
  hosted::BedPtr addresses(new hosted::BedSeq);
  hosted::BedPtr candidate(new hosted::BedMap);
  candidate->asMap().set("any/ip-address", opaque(std::string("\x7F\0\0\2", 4)));
  // 40000, like 41000 below, is above 32767 and so does not fit in a signed 16-bit number.
  candidate->asMap().setInt("any/port", 40000);
  candidate->asMap().setString("any/transport", "udp");
  candidate->asMap().setBool("rns/transient", true);
  addresses->asSeq().append(candidate);
  offer->asMap().set("rns/peer-addresses", addresses);
  offer->asMap().set("any/application-data", opaque(std::string(40, 'a')));
  p2p.set("rns/offer", offer);

  // The relay end is a single map directly under "cnn/address", where the offer above has a list
  // of candidates. Its secret is named with "rly/" and the offer's with "rns/", so the two names
  // are not interchangeable.
  hosted::BedMap relay;
  hosted::BedPtr end(new hosted::BedMap);
  end->asMap().setInt("any/port", 41000);
  end->asMap().set("any/ip-address", opaque(std::string("\x7F\0\0\1", 4)));
  end->asMap().set("rly/shared-secret", opaque(std::string(20, 'r')));
  end->asMap().set("rly/session-id", opaque(std::string(16, 'i')));
  relay.set("cnn/address", end);
  relay.set("any/application-data", opaque(std::string(40, 'a')));

  // The leading byte goes with the kind of answer: 0 for both connectivity answers, 1 for
  // peer-to-peer, 2 for the data relay.
  Corpus answers = {
      {"connectivity", std::string(1, 0) + options("https://127.0.0.1:4443/rendezvous")},
      {"connectivity_mismatch", std::string(1, 0) + options("https://other.example/rendezvous")},
      {"peer_to_peer", std::string(1, 1) + bytes(hosted::bedEncode(p2p))},
      {"data_relay", std::string(1, 2) + bytes(hosted::bedEncode(relay))},
  };
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/libs/hosted/fuzz/corpus/BrokerAnswerFuzz", answers);
}
