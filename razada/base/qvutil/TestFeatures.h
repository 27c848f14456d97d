#pragma once

namespace qvutil {

// Whether options meant for testing are offered in this process: the file
// "test-features.key" in the system configuration folder holds the key whose
// SHA-256 digest the program carries. Decided on the first call.
bool testFeaturesEnabled();

namespace detail {
// Test seam: the digest (64 hexadecimal digits) to compare with, null for the
// built-in one; the answer is decided again at the next call.
void setTestFeaturesDigestForTest(const char* hexDigest);
}  // namespace detail

}  // namespace qvutil
