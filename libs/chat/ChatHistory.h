#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chat/ChatParams.h"
#include "chat/ChatRender.h"

namespace chat {

// The colours of the chat's participants, by key ("<user>-<endpoint>", or
// "<user>-local" for the local user).
class ChatColours {
 public:
  static constexpr Colour kTime{160, 160, 80};
  static constexpr Colour kUncoloured{200, 200, 200};
  static constexpr Colour kLocal{0, 0, 0};

  static std::string key(const std::string& user, const std::optional<std::string>& endpoint);

  // The key's colour: the first of the palette no key holds, or the first
  // again when all six are held.
  const Colour& give(const std::string& key);
  void take(const std::string& key);
  const Colour* find(const std::string& key) const;
  void clear() { colours_.clear(); }

 private:
  std::map<std::string, Colour> colours_;
};

struct ChatEntry {
  int64_t time = 0;  // ticks since 1601 (plat::timeNow)
  std::string user;
  std::optional<std::string> endpoint;  // none: the local user
  std::string text;
};

// The name a message shows for its user: the part after the last backslash
// of a domain name, else the part before the first at sign; an empty remote
// name reads as the viewer, a local one carries "(Local)".
std::string displayName(const std::string& user, bool local);

// The kept messages and the time line last shown, rendered into display
// commands.
class ChatHistory {
 public:
  // Messages read from the history file at most.
  static constexpr size_t kMaxLoaded = 1000;

  std::vector<ChatEntry> entries;
  std::optional<std::string> lastTime;

  // A time line when the minute's text differs from the last one, then the
  // message.
  void render(const ChatEntry& entry, ChatRender& out, const ChatColours& colours);
  // Every entry again, from a fresh time line.
  void replay(ChatRender& out, const ChatColours& colours);

  // Appends the file's messages that the limit keeps (at most the newest
  // kMaxLoaded). Throws plat::Exception for a file that cannot be read or
  // parsed; elements without "time", "text" or "user", or with a time that
  // is not whole seconds within 32 bits, are skipped. Bytes that are not
  // UTF-8 read as U+FFFD.
  void load(const char* path, const ExpiryLimit& limit, int64_t now);
  // Writes the entries that the limit keeps, atomically and readable by
  // this user alone.
  void save(const char* path, const ExpiryLimit& limit, int64_t now) const;
};

}  // namespace chat
