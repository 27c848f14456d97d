#pragma once

#include <cstdint>

#include "rfb/CipherSuiteParam.h"
#include "rfb/Connection.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

// Parameter records of the cipher-suite offer: a u8 name length and the
// name, a u16 data length and the data, then the suites the record applies
// to (u16 count and u16 numbers). The list is a u16 count and its records.
void writeCipherSuiteParam(rdr::OutStream& out, const CipherSuiteParam& param);
void writeCipherSuiteParams(rdr::OutStream& out, const CipherSuiteParams& params);
// Names longer than 31 bytes are cut; a list whose data together exceeds
// kMaxCipherSuiteParamData is refused before more is allocated.
void readCipherSuiteParam(rdr::InStream& in, CipherSuiteParam& param);
void readCipherSuiteParams(rdr::InStream& in, CipherSuiteParams& params);
constexpr uint32_t kMaxCipherSuiteParamData = 64 * 1024;

// The records that apply to the suite, in list order (copies).
CipherSuiteParams cipherSuiteParamsFor(const CipherSuiteParams& params, uint32_t suite);

// What the handshake digests cover, as both ends saw it: the agreed version,
// the offer (suites, order flag, parameter list), the server's version line
// and the chosen suite. A secure buffer.
NegotiationTranscript buildNegotiationTranscript(const Version& agreed,
                                                 const qvutil::SecNums& suites, bool clientOrder,
                                                 const CipherSuiteParams& params,
                                                 const Version& server, uint32_t suite);

}  // namespace rfb
