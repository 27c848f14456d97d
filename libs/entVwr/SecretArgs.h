#pragma once

#include <string>
#include <vector>

#include "plat/String.h"

namespace entVwr {

// A connection process gets the parameter arguments of the process that
// starts it. Those of a secret parameter (ProxyPassword), and a URL with a
// password (ProxyServer=http://user:pw@host), stay off its command line,
// which every user of the computer may read: it reads them from a pipe it
// inherits, named by "-secretArgs N".
inline constexpr const char* kSecretArgsOption = "-secretArgs";
// More than any set of parameters needs, and within a pipe's buffer.
inline constexpr size_t kMaxSecretArgsBytes = 32768;

// Whether the argument sets a parameter of the global configuration to a
// secret value (above) in the form "[-[-]]name=value".
bool isSecretArg(const char* arg);

// The parameter arguments ("name=value" for each secret parameter, as
// ViewerApp keeps them) without and with a secret.
void splitSecretArgs(const std::vector<plat::String>& args, std::vector<plat::String>* open,
                     std::vector<plat::String>* secret);

// A pipe that holds the arguments, each ended by a NUL, its writing end
// closed: the reading end for the child (close-on-exec). Throws for more
// than kMaxSecretArgsBytes.
int secretArgsPipe(const std::vector<plat::String>& secret);

// The arguments in the descriptor up to its end; closes it. More than
// kMaxSecretArgsBytes, or a last one without its NUL, throws.
std::vector<std::string> readSecretArgs(int fd);

// For an argument group [first, first + count) that the configuration has
// taken: when it set a secret value, answers its "name=value" form and
// overwrites the value in the given strings (the process's own, so that
// /proc shows it no more); else an empty text.
std::string takeSecretArg(char* const* first, int count);

}  // namespace entVwr
