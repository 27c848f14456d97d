#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mui/MuElement.h"
#include "muimisc/TokenElem.h"
#include "plat/SharedPtr.h"
#include "vwr/ServerRec.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ab {

// Server records under a search box, one row each, for code-built dialogs:
// the display name over the host (and user name), and optionally a first
// row that offers to connect to the typed address.
class BeSboxList : public mui::MuElement {
 public:
  using Rows = std::vector<plat::SharedPtr<vwr::ServerRec>>;

  // Made through beSboxListFactory and added to the parent; an empty slot
  // throws plat::Exception.
  static BeSboxList* create(mui::MuContainer* parent, const char* name, Rows rows);

  BeSboxList(mui::MuContainer* parent, const char* name, Rows rows);

  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  const char* typeName() const override { return "besboxlist"; }
  plat::DString describe() override;
  bool mouseEvent(const qvutil::MouseEvent& event) override;

  void setRows(Rows rows);
  const Rows& rows() const { return rows_; }
  int32_t rowCount() const { return int32_t(rows_.size()); }
  // Clamped to the last row; below 0 or with no rows, none.
  void select(int32_t row);
  int32_t selected() const { return selected_; }
  // While shown, row 0 offers to connect to its record's address.
  void setConnectRowHidden(bool hidden);
  bool connectRowHidden() const { return connectRowHidden_; }

  static int32_t rowHeight();
  mui::Rect rowRect(int32_t row);
  int32_t rowAt(mui::Point point) const;
  // The texts of a row as drawn: one line for the connect-to row.
  std::string firstLine(int32_t row) const;
  std::string secondLine(int32_t row) const;

  void paint(cairo_t* cr, mui::Rect damage);

 private:
  struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const;
  };
  // A record's decoded preview, kept while its stored bytes stay the same
  // (null when they cannot be decoded).
  struct Preview {
    size_t bytesHash = 0;
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface;
  };
  // The record's preview to draw, or null for the monitor icon.
  cairo_surface_t* preview(const vwr::ServerRec& record);
  void drawIcon(cairo_t* cr, const vwr::ServerRec* record, const mui::Rect& area);

  Rows rows_;
  std::unordered_map<const vwr::ServerRec*, Preview> previews_;
  int32_t selected_ = -1;
  bool connectRowHidden_ = true;
};

using BeSboxListFactory = std::unique_ptr<BeSboxList> (*)(mui::MuContainer* parent,
                                                          const char* name, BeSboxList::Rows rows);
extern BeSboxListFactory beSboxListFactory;

class BeSboxListHeadless : public BeSboxList {
 public:
  using BeSboxList::BeSboxList;
  muimisc::ControlImage render();
};

// The headless maker into the toolkit's factory table.
void installHeadlessFactories();

}  // namespace ab
