#pragma once

#include <memory>
#include <string>
#include <vector>

#include "crypto/RsaPrivateKey.h"

namespace cryptotest {

// The private wire form of a test key from a hexadecimal file.
std::vector<uint8_t> readHexFile(const std::string& path);
std::unique_ptr<crypto::RsaPrivateKey> loadRsaKey(const std::string& path);
std::vector<uint8_t> privateForm(const crypto::RsaPrivateKey& key);

}  // namespace cryptotest
