#pragma once

#include <string>

namespace chat {

struct Colour {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const Colour&) const = default;
};

// What the chat window shows, as display commands; a batch holds the
// window's output until it ends.
class ChatRender {
 public:
  virtual ~ChatRender();
  virtual void setColour(const std::string& key, const Colour& colour) = 0;
  virtual void addTime(const std::string& text, const Colour& colour) = 0;
  virtual void addMessage(const std::string& key, const std::string& name, const std::string& text,
                          const Colour& colour) = 0;
  virtual void beginBatch() = 0;
  virtual void endBatch() = 0;
};

// The owner of a chat window: hears whether it runs and has the focus.
class CChatInterface {
 public:
  virtual ~CChatInterface();
  virtual void chatRunning(bool running) = 0;
  virtual void chatFocus(bool focused) = 0;
  // The local user wrote a message in the window.
  virtual void localMessage(const std::string& user, const std::string& text) = 0;
};

}  // namespace chat
