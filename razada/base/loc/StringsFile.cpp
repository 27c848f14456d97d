/*
 * Reads translation files from folders or built-in resources and hands each finished entry to the
 * store or to a callback. The two loaders open a stream and pass it to parseStrings, a state
 * machine over lines that gathers an identifier and its text until an empty line or the end of the
 * stream. A bad line throws inside the loop, is logged there and parsing goes on with the next
 * one, whereas stream errors reach the loaders, which log them and return false.
 */
#include "loc/StringsFile.h"

#include <cstring>

#include "loc/Localize.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/Resources.h"
#include "rdr/FileInStream.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"

namespace loc {

namespace {

// Where the parser stands in an entry: msgid is expected in kStart, msgstr in kAfterId, and in
// kAfterStr just more quoted strings or the empty line that ends the entry.
enum class State { kStart, kAfterId, kAfterStr };

// "de_DE" passes; "en-GB" and names with digits, dots or slashes do not, so the name cannot alter
// the folder part of the path.
bool isFileLocaleName(const char* locale) {
  if (!locale || !*locale) return false;
  for (const char* p = locale; *p; p++)
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_')) return false;
  return true;
}

// Returns 0 for an unknown code, which works as the error mark because no accepted escape yields a
// zero byte. Octal and hexadecimal escapes are not accepted.
char escapeByte(char code) {
  switch (code) {
    case '"':
      return '"';
    case '\'':
      return '\'';
    case '?':
      return '?';
    case '\\':
      return '\\';
    case 'a':
      return 7;
    case 'b':
      return 8;
    case 'f':
      return 12;
    case 'n':
      return 10;
    case 'r':
      return 13;
    case 't':
      return 9;
    case 'v':
      return 11;
    default:
      return 0;
  }
}

}  // namespace

// Characters are appended as they are decoded, so those ahead of an error stay in text when this
// throws.
void parseQuotedString(const char* line, plat::DString& text) {
  const char* p = line;
  while (*p == ' ') p++;
  if (*p != '"') {
    if (std::strchr(p, '"')) throw plat::Exception("Junk preceding string data");
    // No opening quote at all: nothing can follow a string that is not there.
    throw plat::Exception("Junk following string data");
  }
  p++;
  for (;;) {
    char c = *p;
    if (!c) throw plat::Exception("Missing terminator");
    if (c == '"') break;
    if (c == '\\') {
      if (!p[1]) throw plat::Exception("Invalid escape at end");
      char b = escapeByte(p[1]);
      if (!b) throw plat::Exception("Invalid escape code");
      text.appendChar(b);
      p += 2;
      continue;
    }
    text.appendChar(c);
    p++;
  }
  // The closing quote must end the line; even a trailing blank is junk.
  if (p[1]) throw plat::Exception("Junk following string data");
}

void parseStrings(rdr::InStream& in, const char* displayName, const char* locale, Localize& store) {
  parseStrings(in, displayName, locale,
               [&](const char* id, const char* text) { store.setText(locale, id, text); });
}

void parseStrings(rdr::InStream& in, const char* displayName, const char* locale,
                  const StringsEntry& entry) {
  State state = State::kStart;
  plat::DString id;
  plat::DString text;
  plat::DString line;
  int lineNo = 0;
  for (bool more = true; more;) {
    bool repaired = false;
    try {
      repaired = !in.readLine(line, 0, nullptr, true);
    } catch (const rdr::EndOfStream&) {
      // The end of the stream is handled as one more empty line, so a last entry with no empty
      // line after it is still delivered.
      more = false;
      line.clear();
    }
    lineNo++;
    if (repaired)
      locLog().error("%s:%d Bad UTF-8 (%s) for '%s' locale", displayName, lineNo, id.c_str(),
                     locale);
    const char* l = line.c_str();
    // Comments leave the state alone and may stand in the middle of an entry.
    if (more && l[0] == '#') continue;
    try {
      if (!more || !l[0]) {
        if (state == State::kAfterId) throw plat::Exception("Expected msgstr");
        // Entries with an empty msgid, such as the usual PO header, are dropped; repeated empty
        // lines also end up here with nothing to deliver.
        if (!id.empty()) entry(id.c_str(), text.c_str());
        id.clear();
        text.clear();
        state = State::kStart;
      } else if (l[0] == '"') {
        parseQuotedString(l, state == State::kAfterId ? id : text);
      } else {
        const char* space = std::strchr(l, ' ');
        // After msgstr a new keyword is refused, so entries must be separated by an empty line.
        if (!space || state == State::kAfterStr) throw plat::Exception("Bad command or string");
        const char* expected = state == State::kStart ? "msgid" : "msgstr";
        size_t wordLen = static_cast<size_t>(space - l);
        // Comparing the length as well keeps a mere prefix such as "msg" from matching.
        if (wordLen != std::strlen(expected) || std::strncmp(l, expected, wordLen) != 0)
          throw plat::Exception(1, "Expected %s", expected);
        // The state moves on before the string is parsed, so a bad string after msgid still lets
        // the msgstr line be recognised.
        state = state == State::kStart ? State::kAfterId : State::kAfterStr;
        parseQuotedString(space + 1, state == State::kAfterId ? id : text);
      }
    } catch (const plat::Exception& e) {
      locLog().error("%s:%d %s", displayName, lineNo, e.msg());
    }
  }
}

bool loadStringsFromDir(const char* folder, const char* locale, Localize& store) {
  if (!isFileLocaleName(locale)) return false;
  plat::DString path("%s%cstrings.%s.po", folder, '/', locale);
  // Most locales may have no file, so its absence is no error and is not logged.
  if (!plat::fileExists(path.c_str())) return false;
  try {
    rdr::FileInStream in(path.c_str());
    parseStrings(in, path.c_str(), locale, store);
  } catch (const plat::Exception& e) {
    locLog().error("Error loading strings from %s: %s", path.c_str(), e.msg());
    return false;
  }
  locLog().info("Loaded strings from %s", path.c_str());
  return true;
}

bool loadStringsFromResource(const char* locale, Localize& store) {
  plat::DString name("strings.%s.po", locale);
  plat::DString displayName("built-in resource %s", name.c_str());
  plat::Resources::Entry entry = plat::Resources::get(name.c_str());
  if (!entry.data) return false;
  try {
    rdr::MemInStream in(entry.data, static_cast<int32_t>(entry.size));
    parseStrings(in, displayName.c_str(), locale, store);
  } catch (const plat::Exception& e) {
    locLog().error("Error loading strings from %s: %s", displayName.c_str(), e.msg());
    return false;
  }
  locLog().info("Loaded strings from %s", displayName.c_str());
  return true;
}

}  // namespace loc
