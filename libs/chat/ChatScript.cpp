#include "chat/ChatScript.h"

#include <cstdio>

namespace chat {

namespace {

std::string colourText(const Colour& c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red & 0xFF, c.green & 0xFF, c.blue & 0xFF);
  return buf;
}

}  // namespace

std::string escapeForPage(const std::string& text, bool messageText) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\n':
        out += messageText ? "<br/>" : "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        // U+2028 and U+2029 end a line in older script engines.
        if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          out += text[i + 2] == '\xA8' ? "&#x2028;" : "&#x2029;";
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string addTimeScript(const std::string& text, const Colour& colour) {
  return "addTime('" + escapeForPage(text, false) + "', '" + colourText(colour) + "')";
}

std::string addMessageScript(const std::string& key, const std::string& name,
                             const std::string& text, const Colour& colour) {
  return "addMessageForKey('" + escapeForPage(key, false) + "', '" + escapeForPage(name, false) +
         "', '" + escapeForPage(text, true) + "', '" + colourText(colour) + "')";
}

std::string setColourScript(const std::string& key, const Colour& colour) {
  return "setColourForKey('" + escapeForPage(key, false) + "', '" + colourText(colour) + "')";
}

}  // namespace chat
