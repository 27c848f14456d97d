#pragma once

#include <functional>

#include "plat/DString.h"

namespace rdr {
class InStream;
}

namespace loc {

class Localize;

// Translation files "strings.<locale>.po": a small subset of the gettext PO
// format (msgid and msgstr with continued quoted strings, comments, entries
// ended by empty lines). Every text read replaces the text of the same
// identifier for that locale name.

// Reads "<folder>/strings.<locale>.po"; false when the name is not made of
// letters and "_", when there is no such file, or when it cannot be read.
bool loadStringsFromDir(const char* folder, const char* locale, Localize& store);
// Reads the built-in resource "strings.<locale>.po"; false when there is none.
bool loadStringsFromResource(const char* locale, Localize& store);
// Parses one file; bad lines are logged with the display name and their
// number and skipped. Stream errors propagate.
void parseStrings(rdr::InStream& in, const char* displayName, const char* locale, Localize& store);
// The same, handing each entry to `entry` instead of the store.
using StringsEntry = std::function<void(const char* id, const char* text)>;
void parseStrings(rdr::InStream& in, const char* displayName, const char* locale,
                  const StringsEntry& entry);
// Appends the decoded quoted string of one line; throws plat::Exception.
void parseQuotedString(const char* line, plat::DString& text);

}  // namespace loc
