#pragma once

#include <cstdint>
#include <vector>

#include "plat/String.h"

namespace loc {

// How a text has been used so far; one text is either formatted against
// arguments by its callers (raw) or shown as it is (formatted), never both.
enum TranslationState : uint32_t { TR_NEW = 0, TR_RAW = 1, TR_FORMATTED = 2 };

// One text of one language in the translation store. Every member is used
// with the store lock held.
class Translation {
 public:
  // A catalogue text: not copied, it lives as long as the process.
  explicit Translation(const char* text) : text_(text) {}

  // The text for a raw or a finished use; the first finished use of a text
  // with "%" replaces it by its formatted form ("%%" becomes "%").
  const char* get(bool raw, const char* id);

  // Puts an owned text in place and forgets how the old one was used. The
  // old text may still be in use by a caller, so an owned one is handed to
  // `retired` instead of being freed.
  void replace(plat::String&& text, std::vector<plat::String>& retired);

  const char* text() const { return text_; }
  uint32_t state() const { return state_; }

 private:
  const char* text_;
  plat::String owned_;  // holds text_ when the text is owned
  uint32_t state_ = TR_NEW;
};

}  // namespace loc
