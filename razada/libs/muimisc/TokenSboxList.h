#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mui/MuElement.h"
#include "muimisc/TokenElem.h"

namespace muimisc {

// The suggestions a token edit shows in its search field's pop-up: a row
// per matching token or new name, sorted by name, optionally headed by a
// row for the typed text (an add-new row through the add format).
class TokenSboxList : public mui::MuElement {
 public:
  struct Row {
    plat::Uuid id;  // zero for a new name
    std::string name;
  };

  // Made through tokenSboxListFactory and added to the parent.
  static TokenSboxList* create(void* owner, mui::MuContainer* parent, const char* name,
                               const char* addFormat);

  TokenSboxList(void* owner, mui::MuContainer* parent, const char* name, const char* addFormat);

  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  const char* typeName() const override { return "tokensboxlist"; }
  plat::DString describe() override;
  bool mouseEvent(const qvutil::MouseEvent& event) override;

  // Changes neither the selection nor the display. known gains an empty
  // name for an id it lacks; topName null for no top row.
  void setItems(TokenMap& known, const TokenIds& ids, const TokenNames& names, bool addable,
                const char* topName, const plat::Uuid& topId);
  void select(int32_t index);
  // False when nothing is selected.
  bool selection(std::string* name, plat::Uuid* id) const;
  int32_t selected() const { return selected_; }
  int32_t rowCount() const { return int32_t(items_.size()); }
  const std::vector<Row>& rows() const { return items_; }
  plat::Uuid rowId(int32_t index) const;

  static int32_t rowHeight();
  mui::Rect rowRect(int32_t index);
  mui::Point rowOrigin(int32_t index) const;
  int32_t rowAt(mui::Point point) const;
  std::string rowText(int32_t index) const;
  // The text area of a row, relative to its origin, for the current width.
  mui::Rect textArea();

  void paint(cairo_t* cr, mui::Rect damage);

 public:
  void* owner() const { return owner_; }

 private:
  void* owner_;
  std::vector<Row> items_;
  std::string addFormat_;
  bool hasAddFormat_;
  int32_t selected_ = -1;
  bool addable_ = true;
};

using TokenSboxListFactory = std::unique_ptr<TokenSboxList> (*)(void* owner,
                                                                mui::MuContainer* parent,
                                                                const char* name,
                                                                const char* addFormat);
extern TokenSboxListFactory tokenSboxListFactory;

class TokenSboxListHeadless : public TokenSboxList {
 public:
  using TokenSboxList::TokenSboxList;
  ControlImage render();
};

}  // namespace muimisc
