#include "muimisc/TokenEdit.h"

#include <algorithm>

#include "loc/LocaleText.h"
#include "mui/MuDialog.h"
#include "mui/MuLayout.h"
#include "mui/MuPager.h"
#include "muimisc/TokenSboxList.h"
#include "plat/Assert.h"

namespace muimisc {

namespace {

constexpr uint32_t kReturn = 0xff0d, kUp = 0xff52, kDown = 0xff54;
constexpr int32_t kPopupHeight = 400;
constexpr int kMaxSeparators = 100;

// Clears a flag for a scope, exceptions included.
class Cleared {
 public:
  explicit Cleared(bool& flag) : flag_(flag), was_(flag) { flag_ = false; }
  ~Cleared() { flag_ = was_; }

 private:
  bool& flag_;
  bool was_;
};

std::string trimmed(const std::string& s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

bool equalsAsciiNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

TokenEdit::TokenEdit(mui::MuContainer* parent, TokenEditCallback* callback, const char* label,
                     const char* placeholder, char separator, const char* addFormat)
    : callback_(callback) {
  layout_ = mui::MuLayout::create(parent, "l", mui::MuLayout::kVertical);
  superbox_ = mui::MuSuperbox::create(layout_, "sbox", label,
                                      static_cast<mui::MuSuperbox::Callback*>(this), kPopupHeight);
  scroll_ = mui::MuScroll::create(
      superbox_->popup(), "scroll",
      mui::MuScroll::kVertical | mui::MuScroll::kHorizontal | mui::MuScroll::kBezel);
  list_ = TokenSboxList::create(this, scroll_, "list", addFormat);
  if (separator) {
    separator_ = std::string(1, separator);
    doubleSeparator_ = std::string(2, separator);
  }
  superbox_->setObserver(this, true);
  list_->setObserver(this, true);
  if (placeholder) superbox_->setPlaceholder(placeholder);
}

TokenEdit::~TokenEdit() = default;

void TokenEdit::setTokens(const TokenMap& known, const TokenIds& selected, bool readOnly) {
  PLAT_ASSERT(!tokens_ && "!tkElem");
  knownTokens_ = known;
  selectedIds_ = selected;
  tokens_ = TokenElem::create(this, layout_, "tokens", this, readOnly);
  tokens_->setTokens(knownTokens_, selectedIds_, selectedNewNames_);
  if (readOnly) {
    superbox_->setShown(false);
    layout_->layout();
  }
}

bool TokenEdit::matches(const std::string& name, const std::string& text) const {
  loc::NoCaseFinder finder(text.c_str());
  return matches(name, text, finder);
}

bool TokenEdit::matches(const std::string& name, const std::string& text,
                        loc::NoCaseFinder& finder) const {
  if (separator_ && text.find(*separator_) == std::string::npos) {
    size_t start = 0;
    // One buffer for the levels of every name: a keystroke asks this of
    // thousands.
    std::string& level = level_;
    while (true) {
      size_t end = name.find(*separator_, start);
      level.assign(name, start, end == std::string::npos ? end : end - start);
      if (finder.foundIn(level.c_str()) || loc::equals(level.c_str(), text.c_str())) return true;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  } else if (finder.foundIn(name.c_str()) && !(separator_ && text.starts_with(*separator_))) {
    return true;
  }
  return equalsAsciiNoCase(name, text);
}

bool TokenEdit::isValidName(const std::string& name) const {
  std::string t = trimmed(name);
  if (t.empty()) return false;
  if (!separator_) return true;
  if (t.starts_with(*separator_) || t.ends_with(*separator_) ||
      t.find(*doubleSeparator_) != std::string::npos)
    return false;
  return std::count(t.begin(), t.end(), (*separator_)[0]) <= kMaxSeparators;
}

void TokenEdit::updateSuggestions() {
  std::string text = superbox_->text();
  bool filter = !text.empty();
  plat::Uuid exactId;
  std::optional<std::string> exactName;
  if (filter) {
    for (const auto& [id, name] : knownTokens_) {
      if (loc::equals(name.c_str(), text.c_str())) {
        exactId = id;
        exactName = name;
        break;
      }
    }
    for (const std::string& name : newNames_) {
      if (loc::equals(name.c_str(), text.c_str())) {
        exactName = name;
        break;
      }
    }
  }
  bool exact = exactName.has_value();
  bool addable = !exact && filter && isValidName(text);
  bool knownExact = exact && exactId != plat::Uuid();

  loc::NoCaseFinder finder(text.c_str());
  TokenIds matchIds;
  for (const auto& [id, name] : knownTokens_) {
    if (knownExact && id == exactId) continue;
    if (!filter || matches(name, text, finder)) matchIds.insert(id);
  }
  TokenNames matchNames;
  for (const std::string& name : newNames_) {
    if (exact && !knownExact && name == *exactName) continue;
    if (!filter || matches(name, text, finder)) matchNames.insert(name);
  }
  std::optional<std::string> top;
  if (exact || addable) top = knownExact ? knownTokens_[exactId] : text;
  list_->setItems(knownTokens_, matchIds, matchNames, addable, top ? top->c_str() : nullptr,
                  exactId);

  scroll_->layout();
  {
    Cleared quiet(syncText_);
    list_->select(top ? 0 : -1);
  }
  showSelectedSuggestion();
  list_->invalidate({0, 0, list_->size().width, list_->size().height});
  if (tokens_) tokens_->invalidate({0, 0, tokens_->size().width, tokens_->size().height});
  layout_->layout();
}

bool TokenEdit::addToken(const plat::Uuid& id) {
  if (separator_) {
    TokenIds related;
    callback_->relatedTokens(id, related);
    for (const plat::Uuid& r : related) selectedIds_.erase(r);
    for (auto it = selectedNewNames_.begin(); it != selectedNewNames_.end();) {
      TokenIds path;
      if (callback_->pathTokens(*it, path) && path.count(id))
        it = selectedNewNames_.erase(it);
      else
        ++it;
    }
  }
  if (!selectedIds_.insert(id).second) return false;
  chosenChanged();
  return true;
}

bool TokenEdit::addNewToken(const std::string& name) {
  if (!isValidName(name)) return false;
  if (separator_) {
    TokenIds path;
    if (callback_->pathTokens(name, path)) {
      for (const plat::Uuid& p : path) selectedIds_.erase(p);
      std::string mine = name + *separator_;
      std::erase_if(selectedNewNames_, [&](const std::string& e) {
        std::string theirs = e + *separator_;
        return mine.starts_with(theirs) || theirs.starts_with(mine);
      });
    }
  }
  if (!selectedNewNames_.insert(name).second) return false;
  auto known = [&](const std::string& prefix) {
    return std::any_of(knownTokens_.begin(), knownTokens_.end(), [&](const auto& k) {
      return loc::equals(k.second.c_str(), prefix.c_str());
    });
  };
  if (separator_) {
    for (size_t end = name.find(*separator_);; end = name.find(*separator_, end + 1)) {
      std::string prefix = name.substr(0, end);
      if (!known(prefix)) newNames_.insert(prefix);
      if (end == std::string::npos) break;
    }
  } else if (!known(name)) {
    newNames_.insert(name);
  }
  chosenChanged();
  return true;
}

void TokenEdit::chosenChanged() {
  if (tokens_) tokens_->setTokens(knownTokens_, selectedIds_, selectedNewNames_);
  callback_->tokensChanged(selectedIds_, selectedNewNames_);
  updateSuggestions();
}

void TokenEdit::tokenRemoved(const plat::Uuid& id) {
  if (!selectedIds_.erase(id)) return;
  callback_->tokensChanged(selectedIds_, selectedNewNames_);
  updateSuggestions();
}

void TokenEdit::newTokenRemoved(const std::string& name) {
  if (!selectedNewNames_.erase(name)) return;
  newNames_.erase(name);
  callback_->tokensChanged(selectedIds_, selectedNewNames_);
  updateSuggestions();
}

bool TokenEdit::acceptSuggestion() {
  std::string name;
  plat::Uuid id;
  if (!list_->selection(&name, &id)) return false;
  superbox_->setText("");
  superbox_->showPopup(false);
  return id != plat::Uuid() ? addToken(id) : addNewToken(name);
}

void TokenEdit::showSelectedSuggestion() {
  std::string name;
  if (!syncText_ || !list_->selection(&name, nullptr)) return;
  if (name != superbox_->text()) superbox_->setText(name.c_str());
}

void TokenEdit::selectQuietly(int32_t index) {
  {
    Cleared quiet(syncText_);
    list_->select(index);
  }
  showSelectedSuggestion();
}

bool TokenEdit::onKey(mui::MuSuperbox*, uint32_t keysym) {
  bool shown = superbox_->popupShown();
  switch (keysym) {
    case kReturn:
      if (!acceptSuggestion() && !superbox_->popupShown()) superbox_->showPopup(true);
      return true;
    case kDown:
      if (!shown)
        superbox_->showPopup(true);
      else if (list_->selected() + 1 < list_->rowCount())
        selectQuietly(list_->selected() + 1);
      return true;
    case kUp:
      if (!shown)
        superbox_->showPopup(true);
      else if (list_->selected() >= 1)
        selectQuietly(list_->selected() - 1);
      return true;
    default:
      return false;
  }
}

void TokenEdit::onChange(mui::MuElement* source) {
  if (source == list_) {
    showSelectedSuggestion();
  } else if (source == superbox_) {
    Cleared quiet(syncText_);
    updateSuggestions();
    if (!superbox_->popupShown()) superbox_->showPopup(true);
  }
}

void TokenEdit::onActivate(mui::MuElement* source) {
  if (source == list_) acceptSuggestion();
}

void TokenEdit::openSuggestions() { onChange(superbox_); }

void TokenEdit::moveSuggestion(int32_t delta) {
  if (!superbox_->popupShown()) {
    superbox_->showPopup(true);
    return;
  }
  int32_t to = list_->selected() + delta;
  if (to >= 0 && to < list_->rowCount()) selectQuietly(to);
}

void TokenEdit::selectSuggestion(int32_t index) { selectQuietly(index); }

}  // namespace muimisc
