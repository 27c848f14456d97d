#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "intText/UiElement.h"
#include "plat/Exception.h"
#include "plat/String.h"
#include "qvexpr/ExpressionType.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace intText {

// Limits of a prompt on the wire.
constexpr int32_t kMaxElements = 256;
constexpr int32_t kMaxChoices = 5000;
constexpr int32_t kMaxExprLength = 8192;
constexpr int32_t kMaxLabelLength = 1024;  // edit, choice and list labels, placeholders, choices
constexpr int32_t kMaxInitialTextLength = 4096;
constexpr int32_t kMaxLongTextLength = 10240;  // a check's label, a message's text
// The element list of one prompt, from its count to its last element. Each
// field's own limit would let one prompt hold over a gigabyte; a real form
// is a few kilobytes.
constexpr int32_t kMaxPromptBytes = 1 << 20;

struct FormReadState;

// A prompt's elements in wire order, and the state of a reading under way.
// Copies share the elements and leave the reading state behind.
class UiForm {
 public:
  UiForm();
  explicit UiForm(std::vector<UiElementPtr> elements);
  UiForm(const UiForm& other);
  UiForm& operator=(const UiForm& other);
  UiForm(UiForm&& other) noexcept;
  UiForm& operator=(UiForm&& other) noexcept;
  ~UiForm();

  std::vector<UiElementPtr> elements;

  // A reading has begun and not finished.
  bool reading() const { return state_ != nullptr; }

 private:
  friend bool readForm(UiForm& form, rdr::InStream& in);
  std::unique_ptr<FormReadState> state_;
};

// Reads the element count and the elements; true once the form is
// complete. When the stream runs out the reading stops with false (among a
// text's bytes) or with the stream's BlockException or end of data, the
// stream's checkpoint behind the last finished field, and the next call on
// the same form goes on from there. Bad data throws plat::ProtocolError or
// rdr::StringTooLongException; a prompt above kMaxPromptBytes is refused
// ("prompt too large") before its texts take any memory.
bool readForm(UiForm& form, rdr::InStream& in);

// The element count and the elements, each text cut to its limit. The
// counts and identifiers are the producer's to keep within the limits.
void writeForm(const std::vector<UiElementPtr>& elements, rdr::OutStream& out);

// The form's elements by id, in byte order.
using ElementsById = std::map<plat::String, UiElementPtr>;
ElementsById indexById(const std::vector<UiElementPtr>& elements);

// Throws plat::ProtocolError at the first way the responses do not fit the
// form: elements in id order, then the responses in name order.
void checkResponses(const ElementsById& elements, const qvexpr::VariableMap& responses);

// The text of a violation without the "Protocol error: " of its message.
const char* violationText(const plat::Exception& e);

}  // namespace intText
