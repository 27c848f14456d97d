#include "chat/ChatParams.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"

namespace chat {

namespace {

plat::LogSrc vlog("ChatHistory");

plat::StringParameter gChatLogFile("ChatLogFile", "Location of the message history file.",
                                   "$TOLMAR_PROFILE_DIR/qtmchat.xml");
plat::BoolParameter gKeepChatHistory("KeepChatHistory", "Keep chat history.", true);
plat::StringParameter gChatExpiryLimit("ChatExpiryLimit",
                                       "Number of messages/days to keep in chat history", "90days");

}  // namespace

plat::StringParameter& chatLogFileParam() { return gChatLogFile; }
plat::BoolParameter& keepChatHistoryParam() { return gKeepChatHistory; }
plat::StringParameter& chatExpiryLimitParam() { return gChatExpiryLimit; }

bool parseExpiryLimit(const char* text, ExpiryLimit& limit) {
  if (!text) return false;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) p++;
  const char* digits = p;
  if (*digits == '+' || *digits == '-') digits++;
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(p, &end, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
  ExpiryLimit parsed;
  if (!std::strcmp(end, "days"))
    parsed.unit = ExpiryLimit::kDays;
  else if (!std::strcmp(end, "messages"))
    parsed.unit = ExpiryLimit::kMessages;
  else
    return false;
  parsed.count = value < 1 ? 0 : static_cast<int>(value);
  limit = parsed;
  return true;
}

ExpiryLimit currentExpiryLimit() {
  ExpiryLimit limit;
  const char* text = gChatExpiryLimit.get();
  if (!parseExpiryLimit(text, limit)) {
    const char* def = gChatExpiryLimit.valueAt(plat::kPriorityDefault)->get();
    vlog.error("ChatExpiryLimit \"%s\" is not a count of days or messages: keeping %s",
               text ? text : "", def);
    limit = ExpiryLimit();
    parseExpiryLimit(def, limit);
  }
  return limit;
}

}  // namespace chat
