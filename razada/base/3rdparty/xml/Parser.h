#pragma once

#include <cstddef>

#include "xml/Node.h"

namespace xml {

// Parses a whole text into a tree and answers its top node, or the node named
// wantedTag (the top node itself or one of its children). Problems come back
// in result as a code with a line and a column; codes above 2 give the empty
// node, warnings (1, 2) deliver the tree.
Node parseText(const char* text, const char* wantedTag = nullptr, ParseResult* result = nullptr);

// Reads a whole file (a byte-order mark skipped) and parses it as parseText does.
Node parseFile(const char* path, const char* wantedTag = nullptr, ParseResult* result = nullptr);

// Takes the file's guessed encoding as the process-wide one, parses it, and on
// any code but 0 prints the problem to standard output and exits with 255.
Node parseFileOrExit(const char* path, const char* wantedTag = nullptr);

CharEncoding guessEncoding(const char* bytes, size_t length, bool useDeclaration);

// Files larger than this are not read.
constexpr size_t kMaxFileSize = size_t{256} << 20;

}  // namespace xml
