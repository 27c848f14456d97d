#pragma once

#include <cstdint>

namespace chat {

// Chatting with other users: its permission letter, defined for as long as this object lives.
class ChatPermission {
 public:
  ChatPermission();
  ~ChatPermission();
  ChatPermission(const ChatPermission&) = delete;
  ChatPermission& operator=(const ChatPermission&) = delete;

  char letter() const { return letter_; }

 private:
  char letter_ = 'h';
};

}  // namespace chat
