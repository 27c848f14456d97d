/*
 * Turns a prompt's bytes into form elements and back, and checks a set of responses against them.
 * readForm loops over readElement, a state machine whose position and half-built fields live in
 * the form's FormReadState, so a call that runs out of bytes can be repeated on the same form.
 * Fixed-size fields change that state after their bytes are read, and a checkpoint follows; a
 * throw in between would otherwise repeat or lose a field. writeForm must lay out the fields in
 * the order of readElement's steps. checkResponses works on the map that indexById makes of a
 * finished form.
 */
#include "intText/UiForm.h"

#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "intText/TextReader.h"
#include "plat/Exception.h"
#include "qvexpr/Expression.h"

namespace intText {

// What a reading has finished so far. Every field is a step of its own that
// ends with a checkpoint, so a prompt that arrives in pieces is read once.
struct FormReadState {
  // Zero differs from -1: a form of no elements has its count read and is complete at once.
  int32_t remaining = -1;  // elements still to read; -1 before the count
  // Spans the whole form, not one element, and is charged after a read succeeds, so a field that
  // is read again after a stop is charged once.
  ReadBudget budget{kMaxPromptBytes};
  // Views of the ids of the elements read so far, whose texts the form's
  // elements own (moving an id keeps its text where it is).
  std::unordered_set<std::string_view> idsSeen;
  // Holds the bytes of a text that stopped halfway, which is why the callers may pass a fresh
  // String for the result when they resume.
  TextReader text;  // the text under way

  // The element under way.
  int step = 0;
  // Kept as it came from the wire; it is not known to be an ElementCode until the kShown step has
  // checked it.
  int code = 0;
  // A message's text is read into label, as it stands in the same place on the wire; body is for
  // an edit's initial text.
  plat::String id, enabledExpr, shownExpr, label, placeholder, body;
  bool flag = false;  // echo, editable or checked
  // -1 means the count is still to be read, 0 that the choices are complete. A resumed reading
  // relies on the difference to avoid taking the next bytes for a second count.
  int32_t choicesLeft = -1;
  Choices choices;

  // Clears what belongs to one element and leaves remaining, budget, idsSeen and text alone.
  // Without it a choicesLeft of 0 from one list would make the next one skip its count.
  void nextElement() {
    step = 0;
    code = 0;
    id.reset();
    enabledExpr.reset();
    shownExpr.reset();
    label.reset();
    placeholder.reset();
    body.reset();
    flag = false;
    choicesLeft = -1;
    choices.clear();
  }
};

UiForm::UiForm() = default;
UiForm::UiForm(std::vector<UiElementPtr> elements) : elements(std::move(elements)) {}
// A copy of a half-read form holds the elements finished so far and reports reading() as false;
// readForm on it would start again with a count and drop them.
UiForm::UiForm(const UiForm& other) : elements(other.elements) {}
UiForm& UiForm::operator=(const UiForm& other) {
  if (this != &other) {
    elements = other.elements;
    // The old state must go with the old elements: its idsSeen views point into their texts, and
    // its remaining counts towards a different form.
    state_.reset();
  }
  return *this;
}
// A move takes the reading state along, so a reading can go on in the new form. The views in
// idsSeen stay good, since the elements themselves do not move.
UiForm::UiForm(UiForm&& other) noexcept = default;
UiForm& UiForm::operator=(UiForm&& other) noexcept = default;
// Defined here because the unique_ptr needs the complete FormReadState to delete it, and the
// header just declares it.
UiForm::~UiForm() = default;

namespace {

// Steps of an element: its head and expressions, then its kind's fields.
enum Step : int { kHead = 0, kEnabled, kShown, kLabel, kKind1, kKind2, kKind3 };

template <typename T, typename... Args>
UiElementPtr make(Args&&... args) {
  // Moved Strings pick the constructor that keeps owned texts, so an element takes over the
  // buffers that were read.
  return UiElementPtr(std::make_unique<T>(std::forward<Args>(args)...).release());
}

// A u16 count of elements or choices, checked against its limit.
int32_t readCount(rdr::InStream& in, FormReadState& s, int32_t max, const char* tooMany) {
  int32_t count = in.readU16();
  // A u16 cannot be negative, so the upper limit is the one test: with a max of 256, 256 passes
  // and 257 throws.
  if (count > max) throw plat::ProtocolError(tooMany);
  s.budget.take(2);
  return count;
}

uint8_t readU8Field(rdr::InStream& in, FormReadState& s) {
  uint8_t v = in.readU8();
  // The caller sets the checkpoint, with no further read in between; otherwise the byte could be
  // read and charged twice.
  s.budget.take(1);
  return v;
}

// The choices of a choice or a list: the count, then the texts one by one.
// True once all are there.
bool readChoices(rdr::InStream& in, FormReadState& s) {
  if (s.choicesLeft == -1) {
    int32_t count = readCount(in, s, kMaxChoices, "too many choices");
    s.choices.clear();
    s.choices.reserve(static_cast<size_t>(count));
    s.choicesLeft = count;
    in.setCheckpoint();
  }
  // Each finished choice is stored and counted off at once, so a stop at the fourth of five leaves
  // three stored and choicesLeft at 2. A count of 0 falls through to true; whether that is allowed
  // is for the kKind2 step to say.
  while (s.choicesLeft > 0) {
    plat::String choice;
    if (!s.text.read(in, kMaxLabelLength, choice, &s.budget)) return false;
    if (!*choice.get()) throw plat::ProtocolError("invalid choice");
    s.choices.push_back(std::move(choice));
    s.choicesLeft--;
  }
  return true;
}

// Reads on until the current element is complete and answers it; null when
// the stream ran out in a text.
UiElementPtr readElement(rdr::InStream& in, FormReadState& s) {
  for (;;) {
    switch (s.step) {
      case kHead: {
        // Code, length and id are one unit without a checkpoint inside. They stay in locals until
        // all are there, because a stop among them reads the head again from its first byte.
        int code = in.readU8();
        int32_t length = in.readU8();
        plat::String id = in.readStringBytes(length, true);
        // A NUL would end the id early and pass what follows it.
        if (id.length() != static_cast<size_t>(length) || !qvexpr::isValidId(id.get()))
          throw plat::ProtocolError("invalid id");
        if (s.idsSeen.contains(id.get()))
          throw PLAT_PROTOCOL_ERROR("duplicate id '%s'", id.c_str());
        // Code byte, length byte and the id: "m0" costs 4. The id goes into idsSeen after the last
        // read of the head, or a repeated head would be refused as its own duplicate.
        s.budget.take(2 + length);
        s.idsSeen.insert(id.get());
        s.code = code;
        s.id = std::move(id);
        in.setCheckpoint();
        s.step = kEnabled;
        break;
      }
      case kEnabled:
        if (!s.text.read(in, kMaxExprLength, s.enabledExpr, &s.budget)) return {};
        s.step = kShown;
        break;
      case kShown:
        if (!s.text.read(in, kMaxExprLength, s.shownExpr, &s.budget)) return {};
        // Both expressions are common to all kinds, so an unknown code is refused after them and
        // before the first field that depends on it.
        if (s.code < kEdit || s.code > kMessage)
          throw PLAT_PROTOCOL_ERROR("unexpected interactive element code %d", s.code);
        s.step = kLabel;
        break;
      case kLabel: {
        int32_t max = s.code == kCheck || s.code == kMessage ? kMaxLongTextLength : kMaxLabelLength;
        if (!s.text.read(in, max, s.label, &s.budget)) return {};
        s.step = kKind1;
        // A message has no fields after its text and is complete here.
        if (s.code == kMessage)
          return make<UiMessage>(std::move(s.id), std::move(s.enabledExpr), std::move(s.shownExpr),
                                 std::move(s.label));
        break;
      }
      case kKind1:
        // Edit: echo. Check: checked. Choice and list: the choices.
        if (s.code == kEdit || s.code == kCheck) {
          s.flag = readU8Field(in, s) != 0;
          in.setCheckpoint();
          if (s.code == kCheck)
            return make<UiCheck>(std::move(s.id), std::move(s.enabledExpr), std::move(s.shownExpr),
                                 std::move(s.label), s.flag);
        } else if (!readChoices(in, s)) {
          return {};
        }
        s.step = kKind2;
        break;
      case kKind2:
        if (s.code == kEdit) {
          if (!s.text.read(in, kMaxLabelLength, s.placeholder, &s.budget)) return {};
        } else if (s.code == kChoice) {
          s.flag = readU8Field(in, s) != 0;
          // Whether an empty list is allowed depends on the editable flag, so this test has to
          // wait until the flag is read.
          if (s.choices.empty() && !s.flag) throw plat::ProtocolError("no choices");
          in.setCheckpoint();
        } else {
          if (s.choices.empty()) throw plat::ProtocolError("no choices");
          uint32_t selected = in.readU32();
          // As a signed number, anything from 0x80000000 up is negative and refused. With 3
          // choices 0 to 2 pass and 3 fails; kNoSelection becomes -1, so a list must have a row
          // selected.
          int32_t signedSel = static_cast<int32_t>(selected);
          if (signedSel < 0 || signedSel >= static_cast<int32_t>(s.choices.size()))
            throw plat::ProtocolError("invalid choice");
          s.budget.take(4);
          in.setCheckpoint();
          return make<UiList>(std::move(s.id), std::move(s.enabledExpr), std::move(s.shownExpr),
                              std::move(s.label), std::move(s.choices), selected);
        }
        s.step = kKind3;
        break;
      case kKind3:
        if (s.code == kEdit) {
          if (!s.text.read(in, kMaxInitialTextLength, s.body, &s.budget)) return {};
          return make<UiEdit>(std::move(s.id), std::move(s.enabledExpr), std::move(s.shownExpr),
                              std::move(s.label), s.flag, std::move(s.placeholder),
                              std::move(s.body));
        } else {
          uint32_t selected = in.readU32();
          int32_t signedSel = static_cast<int32_t>(selected);
          // kNoSelection passes for an editable choice alone. An editable one without choices can
          // have no other value, as no index is below 0 entries.
          bool none = s.flag && selected == kNoSelection;
          if (!none && (signedSel < 0 || signedSel >= static_cast<int32_t>(s.choices.size())))
            throw plat::ProtocolError("invalid choice");
          s.budget.take(4);
          in.setCheckpoint();
          return make<UiChoice>(std::move(s.id), std::move(s.enabledExpr), std::move(s.shownExpr),
                                std::move(s.label), std::move(s.choices), s.flag, selected);
        }
      default:
        throw plat::Exception("bad form reading step");
    }
  }
}

}  // namespace

bool readForm(UiForm& form, rdr::InStream& in) {
  // The state outlives a false return or an exception and is dropped on completion, so its
  // presence tells a resumed call from a new one.
  if (!form.state_) form.state_ = std::make_unique<FormReadState>();
  FormReadState& s = *form.state_;
  if (s.remaining == -1) {
    int32_t count = readCount(in, s, kMaxElements, "too many elements");
    form.elements.clear();
    form.elements.reserve(static_cast<size_t>(count));
    s.remaining = count;
    in.setCheckpoint();
  }
  while (s.remaining > 0) {
    UiElementPtr element = readElement(in, s);
    if (!element) return false;
    // The element has taken its texts by now, so the fields can be cleared for the next one before
    // it joins the form.
    s.nextElement();
    s.remaining--;
    form.elements.push_back(std::move(element));
  }
  // From here s refers to freed memory. Another call on this form would begin a new reading and
  // clear the elements.
  form.state_.reset();
  return true;
}

namespace {

void writeText(rdr::OutStream& out, const char* text, int32_t max) { out.writeString(text, max); }

}  // namespace

void writeForm(const std::vector<UiElementPtr>& elements, rdr::OutStream& out) {
  out.writeU16(static_cast<uint16_t>(elements.size()));
  for (const UiElementPtr& e : elements) {
    out.writeU8(static_cast<uint8_t>(e->kind()));
    out.writeString8(e->id());
    writeText(out, e->enabledExpr(), kMaxExprLength);
    writeText(out, e->shownExpr(), kMaxExprLength);
    switch (e->kind()) {
      case kEdit: {
        const auto& edit = static_cast<const UiEdit&>(*e);
        writeText(out, edit.label(), kMaxLabelLength);
        out.writeU8(edit.echo() ? 1 : 0);
        writeText(out, edit.placeholder(), kMaxLabelLength);
        writeText(out, edit.initialText(), kMaxInitialTextLength);
        break;
      }
      case kChoice: {
        const auto& choice = static_cast<const UiChoice&>(*e);
        writeText(out, choice.label(), kMaxLabelLength);
        out.writeU16(static_cast<uint16_t>(choice.choices().size()));
        for (const plat::String& c : choice.choices()) writeText(out, c.get(), kMaxLabelLength);
        // The flag comes after the choices and before the selection, since the reader needs it to
        // judge both; a list has no such byte.
        out.writeU8(choice.editable() ? 1 : 0);
        out.writeU32(choice.selected());
        break;
      }
      case kList: {
        const auto& list = static_cast<const UiList&>(*e);
        writeText(out, list.label(), kMaxLabelLength);
        out.writeU16(static_cast<uint16_t>(list.choices().size()));
        for (const plat::String& c : list.choices()) writeText(out, c.get(), kMaxLabelLength);
        out.writeU32(list.selected());
        break;
      }
      case kCheck: {
        const auto& check = static_cast<const UiCheck&>(*e);
        writeText(out, check.label(), kMaxLongTextLength);
        out.writeU8(check.checked() ? 1 : 0);
        break;
      }
      case kMessage:
        writeText(out, static_cast<const UiMessage&>(*e).text(), kMaxLongTextLength);
        break;
    }
  }
}

ElementsById indexById(const std::vector<UiElementPtr>& elements) {
  ElementsById byId;
  // emplace keeps the first element of a repeated id. Forms from readForm have none, but a list
  // built elsewhere may. Messages are indexed too, so that checkResponses can refuse an answer to
  // one.
  for (const UiElementPtr& e : elements) byId.emplace(plat::String(e->id()), e);
  return byId;
}

namespace {

// A number that indexes one of n entries.
bool inRange(const qvexpr::ExpressionType& v, size_t n) {
  // The caller must have checked that the value is a number. With n = 3, 0 to 2 pass and -1 and 3
  // do not; with n = 0 nothing does.
  int32_t i = v.asInt();
  return i >= 0 && static_cast<size_t>(i) < n;
}

}  // namespace

void checkResponses(const ElementsById& elements, const qvexpr::VariableMap& responses) {
  for (const auto& [id, element] : elements) {
    auto it = responses.find(id);
    const int kind = element->kind();
    if (kind == kMessage) {
      if (it != responses.end())
        throw PLAT_PROTOCOL_ERROR("unexpected response for '%s'", id.c_str());
      continue;
    }
    // The enabled and shown expressions are not consulted, so a disabled or hidden element must
    // have its response as well.
    if (it == responses.end()) throw PLAT_PROTOCOL_ERROR("missing response for '%s'", id.c_str());
    const qvexpr::ExpressionType& value = *it->second;
    const int type = value.typeCode();
    switch (kind) {
      case kEdit:
        if (type != qvexpr::kTypeStr) throw plat::ProtocolError("wrong response type");
        break;
      case kChoice: {
        const auto& choice = static_cast<const UiChoice&>(*element);
        // A number is an index and must be in range even for an editable choice; a string is
        // accepted from an editable one alone, even if it equals one of the choices.
        if (type == qvexpr::kTypeNum) {
          if (!inRange(value, choice.choices().size()))
            throw plat::ProtocolError("response value out of bounds");
        } else if (type != qvexpr::kTypeStr || !choice.editable()) {
          throw plat::ProtocolError("wrong response type");
        }
        break;
      }
      case kList:
        if (type != qvexpr::kTypeNum) throw plat::ProtocolError("wrong response type");
        if (!inRange(value, static_cast<const UiList&>(*element).choices().size()))
          throw plat::ProtocolError("response value out of bounds");
        break;
      case kCheck:
        if (type != qvexpr::kTypeBool) throw plat::ProtocolError("wrong response type");
        break;
    }
  }
  // The first loop goes by the form's ids and cannot notice a response whose name is not among
  // them, hence this pass the other way round.
  for (const auto& entry : responses)
    if (!elements.contains(entry.first))
      throw PLAT_PROTOCOL_ERROR("unexpected response '%s'", entry.first.c_str());
}

const char* violationText(const plat::Exception& e) {
  static constexpr char kPrefix[] = "Protocol error: ";
  const char* msg = e.msg();
  // sizeof counts the closing NUL, so 16 characters are compared and skipped: "Protocol error:
  // invalid id" gives "invalid id". The result points into the text from msg() and is no copy; a
  // message without the prefix comes back whole.
  if (std::strncmp(msg, kPrefix, sizeof kPrefix - 1) == 0) return msg + sizeof kPrefix - 1;
  return msg;
}

}  // namespace intText
