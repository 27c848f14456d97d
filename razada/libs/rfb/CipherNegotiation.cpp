/*
 * Turns cipher-suite parameter records into wire bytes and back, picks the records that apply to
 * one suite, and builds the transcript that the handshake digests cover. The list reader and the
 * single-record reader share readParam, which charges each record to a running total kept by its
 * caller. The transcript reuses the list writer, so a change to the record layout changes the
 * digests as well.
 */
#include "rfb/CipherNegotiation.h"

#include <cstring>

#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStream.h"

namespace rfb {

void writeCipherSuiteParam(rdr::OutStream& out, const CipherSuiteParam& param) {
  // The length comes from a scan that stops at 31 bytes, so it fits the u8, and the terminator is
  // not sent: "abc" goes out as 3, 'a', 'b', 'c'.
  size_t nameLen = strnlen(param.name, CipherSuiteParam::kMaxNameLen);
  out.writeU8(static_cast<uint8_t>(nameLen));
  out.writeBytes(param.name, static_cast<int32_t>(nameLen));
  // The length field is a u16: the cast would turn 65536 into 0 and the reader would lose its
  // place.
  PLAT_ASSERT(param.data.size() < 65536);
  out.writeU16(static_cast<uint16_t>(param.data.size()));
  if (!param.data.empty()) out.writeBytes(param.data.data(), param.data.size());
  param.suites.write(out);
}

void writeCipherSuiteParams(rdr::OutStream& out, const CipherSuiteParams& params) {
  PLAT_ASSERT(params.size() < 65536);
  out.writeU16(static_cast<uint16_t>(params.size()));
  for (const CipherSuiteParam& p : params) writeCipherSuiteParam(out, p);
}

namespace {

void readParam(rdr::InStream& in, CipherSuiteParam& param, uint32_t& total) {
  // A u8 length is at most 255, so the longest name and its terminator just fit.
  char name[256];
  uint32_t nameLen = in.readU8();
  in.copyBytes(name, static_cast<int32_t>(nameLen));
  name[nameLen] = 0;
  param.setName(name);
  uint32_t len = in.readU16();
  // The sum is tested before the buffer is sized. With 40000 data bytes and 13000 suites the total
  // reaches 66000, above 65536, and the record is refused at the second test.
  total += len;
  if (total > kMaxCipherSuiteParamData)
    throw PLAT_PROTOCOL_ERROR("cipher suite parameters too long");
  param.data.setSecure(true);
  param.data.assign(0, nullptr, static_cast<int32_t>(len));
  if (len) in.copyBytes(param.data.data(), static_cast<int32_t>(len));
  // The suite lists count against the same limit: each would otherwise
  // reserve room for 65535 numbers.
  uint32_t count = in.readU16();
  total += 2 * count;
  if (total > kMaxCipherSuiteParamData)
    throw PLAT_PROTOCOL_ERROR("cipher suite parameters too long");
  param.suites.clear();
  for (uint32_t i = 0; i < count; i++) param.suites.push_back(in.readU16());
}

}  // namespace

void readCipherSuiteParam(rdr::InStream& in, CipherSuiteParam& param) {
  uint32_t total = 0;
  readParam(in, param, total);
}

void readCipherSuiteParams(rdr::InStream& in, CipherSuiteParams& params) {
  // Records collect in a local list, so params keeps its old content when a read throws midway.
  CipherSuiteParams result;
  uint32_t count = in.readU16();
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; i++) {
    CipherSuiteParam p;
    readParam(in, p, total);
    result.push_back(std::move(p));
  }
  params = std::move(result);
}

CipherSuiteParams cipherSuiteParamsFor(const CipherSuiteParams& params, uint32_t suite) {
  CipherSuiteParams out;
  for (const CipherSuiteParam& p : params) {
    if (!p.suites.contains(suite)) continue;
    CipherSuiteParam copy;
    copy.setName(p.name);
    copy.data.assign(p.data);
    // The copy keeps the record's whole suite list, not just the suite asked for.
    copy.suites = p.suites;
    out.push_back(std::move(copy));
  }
  return out;
}

NegotiationTranscript buildNegotiationTranscript(const Version& agreed,
                                                 const qvutil::SecNums& suites, bool clientOrder,
                                                 const CipherSuiteParams& params,
                                                 const Version& server, uint32_t suite) {
  rdr::MemOutStream out;
  out.setSecure(true);
  // Field order and widths are part of the digest input: both ends must write the same bytes or
  // their digests differ.
  out.writeU32(static_cast<uint32_t>(agreed.major));
  out.writeU32(static_cast<uint32_t>(agreed.minor));
  suites.write(out);
  out.writeU8(clientOrder ? 1 : 0);
  writeCipherSuiteParams(out, params);
  out.writeU32(static_cast<uint32_t>(server.major));
  out.writeU32(static_cast<uint32_t>(server.minor));
  out.writeU16(static_cast<uint16_t>(suite));
  NegotiationTranscript t;
  t.setSecure(true);
  out.releaseInto(t);
  t.setSecure(true);
  return t;
}

}  // namespace rfb
