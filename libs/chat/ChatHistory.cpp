#include "chat/ChatHistory.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "chat/ChatStrings.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "loc/TimeString.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "plat/TransactedFile.h"
#include "plat/Utf8.h"
#include "xml/Common.h"
#include "xml/Node.h"
#include "xml/Parser.h"

namespace chat {

namespace {

chat::RegisterStrings gRegister;

constexpr Colour kPalette[] = {{160, 0, 0},   {0, 160, 0},   {0, 0, 160},
                               {160, 0, 160}, {0, 160, 160}, {160, 160, 0}};

// Whole decimal seconds since 1970 within a signed 32-bit count.
bool parseSeconds(const char* text, int64_t& seconds) {
  if (!text || !*text) return false;
  const char* p = text;
  if (*p == '-' || *p == '+') p++;
  if (!*p) return false;
  for (const char* q = p; *q; q++)
    if (*q < '0' || *q > '9') return false;
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  seconds = v;
  return true;
}

std::string valid(const char* text) {
  const plat::String v = plat::toValidUtf8(text);
  return v.get() ? v.get() : "";
}

int64_t cutOff(const ExpiryLimit& limit, int64_t now) {
  return now - static_cast<int64_t>(limit.count) * plat::kTicksPerDay;
}

}  // namespace

ChatRender::~ChatRender() = default;
CChatInterface::~CChatInterface() = default;

std::string ChatColours::key(const std::string& user, const std::optional<std::string>& endpoint) {
  return user + "-" + (endpoint ? *endpoint : std::string("local"));
}

const Colour& ChatColours::give(const std::string& key) {
  auto it = colours_.find(key);
  if (it != colours_.end()) return it->second;
  Colour chosen = kPalette[0];
  for (const Colour& c : kPalette) {
    bool held = false;
    for (const auto& [k, v] : colours_) held |= v == c;
    if (!held) {
      chosen = c;
      break;
    }
  }
  return colours_[key] = chosen;
}

void ChatColours::take(const std::string& key) { colours_.erase(key); }

const Colour* ChatColours::find(const std::string& key) const {
  auto it = colours_.find(key);
  return it == colours_.end() ? nullptr : &it->second;
}

std::string displayName(const std::string& user, bool local) {
  std::string name;
  const size_t slash = user.rfind('\\');
  if (slash != std::string::npos)
    name = user.substr(slash + 1);
  else
    name = user.substr(0, user.find('@'));
  if (!local)
    return name.empty() ? std::string(LOC_TEXT("chat_chatrender_unknown_remote_user")) : name;
  plat::String out;
  loc::formatArgs(out, LOC_RAW("chat_chatwindowimpl_local_format"),
                  loc::FmtArgs(name.c_str()).head());
  return out.get() ? out.get() : name;
}

void ChatHistory::render(const ChatEntry& entry, ChatRender& out, const ChatColours& colours) {
  struct tm fields {};
  plat::timeToLocal(fields, entry.time);
  plat::String when;
  loc::formatDate(when, loc::kStyleMedium, loc::kStyleShort, fields);
  const std::string text = when.get() ? when.get() : "";
  if (!lastTime || *lastTime != text) {
    lastTime = text;
    out.addTime(text, ChatColours::kTime);
  }
  const std::string key = ChatColours::key(entry.user, entry.endpoint);
  Colour colour = ChatColours::kLocal;
  if (entry.endpoint) {
    const Colour* held = colours.find(key);
    colour = held ? *held : ChatColours::kUncoloured;
  }
  out.addMessage(key, displayName(entry.user, !entry.endpoint), entry.text, colour);
}

void ChatHistory::replay(ChatRender& out, const ChatColours& colours) {
  lastTime.reset();
  for (const ChatEntry& e : entries) render(e, out, colours);
}

void ChatHistory::load(const char* path, const ExpiryLimit& limit, int64_t now) {
  xml::ParseResult result;
  xml::Node root = xml::parseFile(path, "chat", &result);
  if (root.isEmpty())
    throw plat::ExceptionFmt("%s:%i:%i: %s", path, result.line, result.column,
                             xml::errorText(result.code));
  const int n = root.countChildren("message");
  int first = 0;
  std::optional<int64_t> cut;
  if (limit.unit == ExpiryLimit::kMessages)
    first = n - std::min(n, limit.count);
  else
    cut = cutOff(limit, now);
  first = std::max(first, n - static_cast<int>(kMaxLoaded));
  for (int i = first; i < n; i++) {
    xml::Node m = root.childNamedAt("message", i);
    const char* time = m.getAttribute("time");
    const char* text = m.getAttribute("text");
    const char* user = m.getAttribute("user");
    int64_t seconds = 0;
    if (!time || !text || !user || !parseSeconds(time, seconds)) continue;
    const int64_t ticks = plat::timeFromUnix(seconds);
    if (cut && ticks < *cut) continue;
    ChatEntry e;
    e.time = ticks;
    // The file is another program's to write too: what it holds is made
    // UTF-8, as every text that reaches the history is.
    e.user = valid(user);
    e.text = valid(text);
    if (const char* endpoint = m.getAttribute("endpoint")) e.endpoint = valid(endpoint);
    entries.push_back(std::move(e));
  }
}

void ChatHistory::save(const char* path, const ExpiryLimit& limit, int64_t now) const {
  xml::Node root = xml::Node::createTopNode("chat");
  size_t first = 0;
  if (limit.unit == ExpiryLimit::kMessages)
    first = entries.size() - std::min(entries.size(), static_cast<size_t>(limit.count));
  const int64_t cut = cutOff(limit, now);
  for (size_t i = first; i < entries.size(); i++) {
    const ChatEntry& e = entries[i];
    if (limit.unit == ExpiryLimit::kDays && e.time < cut) continue;
    xml::Node m = root.addChild("message");
    m.addAttribute("text", e.text.c_str());
    // Seconds since 1970, rounded down.
    const int64_t ticks = e.time - plat::kUnixEpochTicks;
    const int64_t seconds = ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000);
    m.addAttribute("time", plat::DString("%li", static_cast<long>(seconds)).c_str());
    m.addAttribute("user", e.user.c_str());
    if (e.endpoint) m.addAttribute("endpoint", e.endpoint->c_str());
  }
  int length = 0;
  char* text = root.toText(1, &length);
  if (!text) throw plat::Exception("Cannot write the chat history");
  plat::TransactedFile file(path, plat::FilePtr::kPrivate);
  const bool ok =
      std::fwrite(text, 1, static_cast<size_t>(length), file.get()) == static_cast<size_t>(length);
  xml::freeText(text);
  if (!ok) throw plat::SystemException("Writing the chat history", errno);
  file.commit();
}

}  // namespace chat
