#include "ab/mui/gtk/BeSboxListGtk.h"

#include "mui/gtk/MuCommonGtk.h"

namespace ab {

BeSboxListGtk::BeSboxListGtk(mui::MuContainer* parent, const char* name, Rows rows)
    : BeSboxList(parent, name, std::move(rows)), view_(&viewCallback_, this) {
  setPeer(std::make_unique<mui::MuCommonGtk>(this, view_.widget()));
}

BeSboxListGtk::~BeSboxListGtk() { setPeer(nullptr); }

void BeSboxListGtk::ViewCallback::draw(ui::CustomView&, cairo_t* cr, const rfb::Rect& rect) {
  list->paint(cr, {rect.tl.x, rect.tl.y, rect.br.x, rect.br.y});
}

void installGtkFactories() {
  beSboxListFactory = [](mui::MuContainer* parent, const char* name, BeSboxList::Rows rows) {
    return std::unique_ptr<BeSboxList>(
        std::make_unique<BeSboxListGtk>(parent, name, std::move(rows)));
  };
}

}  // namespace ab
