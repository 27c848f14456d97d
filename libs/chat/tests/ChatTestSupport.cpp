/*
 * Helpers shared by the chat tests: they build message payloads, fix the language, record display
 * commands as comparable lines and hold a setting for the length of a scope.
 */
#include "ChatTestSupport.h"

#include <cstdio>

#include "loc/Locales.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"

namespace chattest {

// For at most 255 bytes: the length is cut to one byte, so 256 would be written as 0.
std::string s8(const std::string& t) { return std::string(1, static_cast<char>(t.size())) + t; }

std::string s32(const std::string& t) {
  const uint32_t n = static_cast<uint32_t>(t.size());
  std::string out;
  // Highest byte first: 1025 becomes 00 00 04 01.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
  return out + t;
}

void useEnglish() {
  // A static initializer, so the setup runs once per process however many tests call it.
  static bool done = [] {
    loc::localeParam().setParam("en_US", plat::kPriorityPreference);
    loc::Localize::instance().init({});
    return true;
  }();
  (void)done;
}

std::string colourText(const chat::Colour& c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red, c.green, c.blue);
  return buf;
}

void RecordingRender::setColour(const std::string& key, const chat::Colour& colour) {
  lines.push_back("colour " + key + " " + colourText(colour));
}

void RecordingRender::addTime(const std::string& text, const chat::Colour& colour) {
  lines.push_back("time " + text + " " + colourText(colour));
}

void RecordingRender::addMessage(const std::string& key, const std::string& name,
                                 const std::string& text, const chat::Colour& colour) {
  lines.push_back("message " + key + " '" + name + "' '" + text + "' " + colourText(colour));
}

std::string RecordingRender::joined() const {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

ParamValue::ParamValue(plat::ConfigParameter& param, const char* value) : param_(param) {
  set(value);
}

// The same priority as in set(), so this removes the value held here.
ParamValue::~ParamValue() { param_.unset(20); }

void ParamValue::set(const char* value) { param_.setParam(value, 20); }

}  // namespace chattest
