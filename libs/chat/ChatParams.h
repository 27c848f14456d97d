#pragma once

namespace plat {
class BoolParameter;
class StringParameter;
}  // namespace plat

namespace chat {

// The history settings, registered with the global configuration.
plat::StringParameter& chatLogFileParam();
plat::BoolParameter& keepChatHistoryParam();
plat::StringParameter& chatExpiryLimitParam();

// How much history to keep: a number of messages or of days.
struct ExpiryLimit {
  enum Unit { kDays, kMessages };
  Unit unit = kDays;
  int count = 90;
  bool operator==(const ExpiryLimit&) const = default;
};

// A count (leading white space and a sign allowed, within 32 bits) followed
// by exactly "days" or "messages"; a count below 1 is 0. False, leaving the
// limit alone, for any other text.
bool parseExpiryLimit(const char* text, ExpiryLimit& limit);
// The setting's limit. A value that does not parse would otherwise mean 0
// messages and empty the history file on the next save: it counts as the
// default instead, with a warning.
ExpiryLimit currentExpiryLimit();

}  // namespace chat
