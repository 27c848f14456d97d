#pragma once

#include <string>
#include <vector>

namespace cryptotest {

// The python3 with python3-cryptography (Debian's, not one earlier on PATH).
constexpr const char* kPython = "/usr/bin/python3";

// True when kPython can import cryptography.
bool havePyCrypto();

// Runs kPython with the script and arguments (no shell quoting needed: they
// are words and hexadecimal) and answers its standard output without the
// final newline; empty when it failed.
std::string runPython(const std::string& script, const std::vector<std::string>& args);

// Splits at spaces.
std::vector<std::string> words(const std::string& text);

}  // namespace cryptotest
