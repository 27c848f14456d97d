#include "muimisc/MuimiscFactories.h"

#include "mui/MuCommonHeadless.h"
#include "mui/Mui.h"
#include "muimisc/CustomMenu.h"
#include "muimisc/ListView.h"
#include "muimisc/ProgressBar.h"
#include "muimisc/TableHeaderCell.h"
#include "muimisc/TokenElem.h"
#include "muimisc/TokenSboxList.h"
#include "muimisc/TreeView.h"

namespace muimisc {

void installHeadlessFactories() {
  mui::installHeadlessFactories();
  tokenElemFactory = [](void* owner, mui::MuContainer* parent, const char* name,
                        TokenElem::Callback* callback, bool readOnly) {
    auto e = std::make_unique<TokenElemHeadless>(owner, parent, name, callback, readOnly);
    e->setPeer(std::make_unique<mui::MuCommonHeadless>(e.get()));
    return std::unique_ptr<TokenElem>(std::move(e));
  };
  progressBarFactory = [](mui::MuContainer* parent, const char* name) {
    auto e = std::make_unique<ProgressBarHeadless>(parent, name);
    e->setPeer(std::make_unique<mui::MuCommonHeadless>(e.get()));
    return std::unique_ptr<ProgressBar>(std::move(e));
  };
  tableHeaderCellFactory = [](mui::MuContainer* parent, const char* name, const char* text,
                              bool clickable, TableHeaderCell::Callback* callback,
                              TableHeaderCell* groupPeer) {
    auto e = std::make_unique<TableHeaderCellHeadless>(parent, name, text, clickable, callback,
                                                       groupPeer);
    e->setPeer(std::make_unique<mui::MuCommonHeadless>(e.get()));
    return std::unique_ptr<TableHeaderCell>(std::move(e));
  };
  tokenSboxListFactory = [](void* owner, mui::MuContainer* parent, const char* name,
                            const char* addFormat) {
    auto e = std::make_unique<TokenSboxListHeadless>(owner, parent, name, addFormat);
    e->setPeer(std::make_unique<mui::MuCommonHeadless>(e.get()));
    return std::unique_ptr<TokenSboxList>(std::move(e));
  };
  customMenuFactory = [](mui::MuContainer* parent, const char* name,
                         ui::Menu::ActionCallback* callback) {
    auto e = std::make_unique<CustomMenuHeadless>(parent, name, callback);
    e->setPeer(std::make_unique<mui::MuCommonHeadless>(e.get()));
    return std::unique_ptr<CustomMenu>(std::move(e));
  };
  listViewImplFactory = [](mui::MuContainer* parent, const char* name, ListViewModel* model,
                           bool editable) {
    auto e = std::make_unique<ListViewImplHeadless>(parent, name, model, editable);
    e->setPeer(std::make_unique<mui::MuCommonHeadless>(e.get()));
    return std::unique_ptr<ListViewImpl>(std::move(e));
  };
  treeViewFactory = [](mui::MuContainer* parent, const char* name, TreeView::Callback* callback,
                       int32_t mode) {
    auto e = std::make_unique<TreeViewHeadless>(parent, name, callback, mode);
    e->setPeer(std::make_unique<mui::MuCommonHeadless>(e.get()));
    return std::unique_ptr<TreeView>(std::move(e));
  };
}

}  // namespace muimisc
