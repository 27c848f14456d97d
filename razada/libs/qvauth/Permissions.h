#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "plat/String.h"

namespace qvauth {

// A set of access rights: each letter a to z unset, granted or denied. The
// text form lists the granted letters, then "!" and the denied ones; group
// letters (f full, d standard, v view only, i input only, and any defined
// later) stand for their members when parsed.
class Permissions {
 public:
  class ParseException : public plat::Exception {
   public:
    explicit ParseException(const char* text);
    ~ParseException() override;
  };

  enum class State : uint8_t { Unset, Granted, Denied };

  struct Definition {
    char letter;
    // A catalogue id, or the text itself.
    std::string description;
    std::vector<std::string> params;
  };

  Permissions();
  // Null is the empty set; an invalid text throws ParseException.
  explicit Permissions(const char* text);
  Permissions(const Permissions&) = default;
  Permissions& operator=(const Permissions&) = default;

  void clear();
  State get(char letter) const;
  void set(char letter, State state);
  bool isGranted(char letter) const { return get(letter) == State::Granted; }
  bool anyGranted() const;
  // Per letter: denied when either denies, else granted when either grants.
  void merge(const Permissions& other);
  const char* toString() const { return text_.c_str(); }
  friend bool operator==(const Permissions& a, const Permissions& b) { return a.text_ == b.text_; }

  // The definitions in order; a letter's, or null.
  static std::vector<Definition> definitions();
  static const Definition* lookup(char letter);
  static bool isGroupLetter(char letter);
  // The member letters of a group, in definition order.
  static std::string groupMembers(char group);
  // Defines a permission letter in front of q, adding it to each group
  // named in groups (made when new); params is "Param,Param".
  static void defineGroup(char letter, const char* description, const char* groups,
                          const char* params);
  static void undefineGroup(char letter);

 private:
  void updateText();

  State states_[26];
  std::string text_;
};

// The display name of the preset the text matches, else "Custom (text)".
plat::String permissionsDescription(const char* text);

}  // namespace qvauth
