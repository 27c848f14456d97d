#pragma once

#include <vector>

#include "plat/DString.h"
#include "plat/String.h"

namespace plat {

// Appends the arguments of one command-line text: white space separates
// arguments outside double quotes; n backslashes before a double quote give
// n/2 backslashes, and an odd n makes the quote a plain character.
void splitCommandLine(std::vector<String>& args, const char* text);
// Appends one argument (after a space unless the text is empty), quoted so
// that splitCommandLine gives it back.
void quoteCommandArg(DString& out, const char* arg);

}  // namespace plat
