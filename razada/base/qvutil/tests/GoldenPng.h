#pragma once

#include <string>

namespace rfb {
class PixelBuffer;
}

namespace qvutiltest {

// Compares the buffer's pixels (as 8-bit RGB) with a golden PNG file;
// QTM_UPDATE_GOLDENS=1 rewrites the golden instead. On a mismatch the
// buffer is written beside the test program as <stem>.actual.png and the
// answer says so; "" when equal.
std::string compareWithGolden(rfb::PixelBuffer& pb, const std::string& goldenPath);

}  // namespace qvutiltest
