#pragma once

#include <string>
#include <vector>

#include "chat/ChatRender.h"
#include "plat/ConfigParameter.h"

namespace chattest {

// Payload fields of the channels: a u8 length or a big-endian u32 length,
// then the bytes.
std::string s8(const std::string& text);
std::string s32(const std::string& text);

// The texts in English, whatever the machine's settings.
void useEnglish();

// Display commands as lines: "colour <key> #rrggbb", "time <text> #rrggbb",
// "message <key> '<name>' '<text>' #rrggbb", "begin", "end".
struct RecordingRender : chat::ChatRender {
  void setColour(const std::string& key, const chat::Colour& colour) override;
  void addTime(const std::string& text, const chat::Colour& colour) override;
  void addMessage(const std::string& key, const std::string& name, const std::string& text,
                  const chat::Colour& colour) override;
  void beginBatch() override {}
  void endBatch() override {}
  std::string joined() const;
  std::vector<std::string> lines;
};

std::string colourText(const chat::Colour& colour);

// A setting held at the command line's priority while this lives.
class ParamValue {
 public:
  ParamValue(plat::ConfigParameter& param, const char* value);
  ~ParamValue();
  ParamValue(const ParamValue&) = delete;
  ParamValue& operator=(const ParamValue&) = delete;
  void set(const char* value);

 private:
  plat::ConfigParameter& param_;
};

}  // namespace chattest
