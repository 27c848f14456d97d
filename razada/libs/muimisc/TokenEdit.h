#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "loc/LocaleText.h"
#include "mui/MuObserver.h"
#include "mui/MuSuperbox.h"
#include "muimisc/TokenElem.h"

namespace mui {
class MuContainer;
class MuLayout;
class MuScroll;
}  // namespace mui

namespace muimisc {

class TokenSboxList;

// The owner of a token edit.
class TokenEditCallback {
 public:
  virtual ~TokenEditCallback() = default;
  // The chosen set changed.
  virtual void tokensChanged(const TokenIds& ids, const TokenNames& newNames) = 0;
  // Adds the known tokens on the name's path (its existing ancestors, and
  // itself when it exists); true when the name is no known token.
  virtual bool pathTokens(const std::string& name, TokenIds& ids) = 0;
  // Adds the known ancestors and descendants of the id (perhaps the id).
  virtual void relatedTokens(const plat::Uuid& id, TokenIds& ids) = 0;
};

// Lets the user choose known tokens and type new ones, whose names may be
// paths of levels joined by one separator: a search field ("sbox") with a
// suggestion list ("scroll.list" in its pop-up) and the chosen tokens
// ("tokens") below it, in a column "l" of the parent. The chosen set never
// holds a token together with one on its path.
class TokenEdit : public mui::MuObserver,
                  private TokenElem::Callback,
                  private mui::MuSuperbox::Callback {
 public:
  // separator 0 for none; the add format has one text argument.
  TokenEdit(mui::MuContainer* parent, TokenEditCallback* callback, const char* label,
            const char* placeholder, char separator, const char* addFormat);
  ~TokenEdit() override;
  TokenEdit(const TokenEdit&) = delete;
  TokenEdit& operator=(const TokenEdit&) = delete;

  // Once only.
  void setTokens(const TokenMap& known, const TokenIds& selected, bool readOnly);
  void updateSuggestions();
  bool addToken(const plat::Uuid& id);
  bool addNewToken(const std::string& name);
  bool isValidName(const std::string& name) const;
  bool matches(const std::string& name, const std::string& text) const;
  // The same with the text's search made once, as a keystroke asks it of
  // every name.
  bool matches(const std::string& name, const std::string& text, loc::NoCaseFinder& finder) const;
  bool acceptSuggestion();
  void showSelectedSuggestion();
  void openSuggestions();
  void moveSuggestion(int32_t delta);
  void selectSuggestion(int32_t index);

  void onChange(mui::MuElement* source) override;
  void onActivate(mui::MuElement* source) override;

  mui::MuSuperbox* superbox() const { return superbox_; }
  TokenSboxList* list() const { return list_; }
  TokenElem* tokens() const { return tokens_; }
  mui::MuLayout* layout() const { return layout_; }
  const TokenIds& selectedIds() const { return selectedIds_; }
  const TokenNames& selectedNewNames() const { return selectedNewNames_; }
  const TokenNames& newNames() const { return newNames_; }

 private:
  void tokenRemoved(const plat::Uuid& id) override;
  void newTokenRemoved(const std::string& name) override;
  bool onKey(mui::MuSuperbox* superbox, uint32_t keysym) override;
  void chosenChanged();
  // Selects a row without copying it into the field, then shows it.
  void selectQuietly(int32_t index);

  TokenEditCallback* callback_;
  mui::MuLayout* layout_ = nullptr;
  TokenMap knownTokens_;
  TokenIds selectedIds_;
  TokenNames newNames_;
  TokenNames selectedNewNames_;
  mui::MuSuperbox* superbox_ = nullptr;
  mui::MuScroll* scroll_ = nullptr;
  TokenSboxList* list_ = nullptr;
  TokenElem* tokens_ = nullptr;
  std::optional<std::string> separator_;
  std::optional<std::string> doubleSeparator_;
  bool syncText_ = true;
  // matches' buffer for a name's levels (main loop only).
  mutable std::string level_;
};

}  // namespace muimisc
