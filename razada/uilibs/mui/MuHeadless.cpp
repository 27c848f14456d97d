// The headless makers of the element kinds.
#include "mui/MuAutoHider.h"
#include "mui/MuButton.h"
#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuCommonHeadless.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuFileDialog.h"
#include "mui/MuFrame.h"
#include "mui/MuImage.h"
#include "mui/MuLayout.h"
#include "mui/MuLine.h"
#include "mui/MuList.h"
#include "mui/MuPager.h"
#include "mui/MuPopupMenu.h"
#include "mui/MuSlider.h"
#include "mui/MuSplitter.h"
#include "mui/MuStatic.h"
#include "mui/MuSuperbox.h"
#include "mui/MuText.h"
#include "mui/Mui.h"

namespace mui {

namespace {

// A holds the constructor arguments after parent and name. An instance is stored in a factory
// pointer, so these types must match that pointer's parameters exactly.
template <class Kind, class... A>
std::unique_ptr<Kind> makeHeadless(MuContainer* parent, const char* name, A... args) {
  auto e = std::make_unique<Kind>(parent, name, args...);
  // The peer takes the element's address, so the element has to exist first and its constructor
  // runs without a peer. The element then owns it.
  e->setPeer(std::make_unique<MuCommonHeadless>(e.get()));
  return e;
}

// Kinds whose headless class is a subclass of the kind.
template <class Kind, class Made, class... A>
std::unique_ptr<Kind> makeHeadlessAs(MuContainer* parent, const char* name, A... args) {
  // The peer is made for the Made object, and the return widens the pointer to Kind. This step is
  // needed because a function returning a unique_ptr to Made does not convert to a factory pointer
  // whose function returns one to Kind.
  return makeHeadless<Made, A...>(parent, name, args...);
}

}  // namespace

// Fills the pointers that functions such as MuLayout::create call. It must run before the first of
// those, as they assert that their factory is set; a second run stores the same values again.
void installHeadlessFactories() {
  // One object for the life of the process.
  static MuiHeadless toolkit;
  Mui::setInstance(&toolkit);
  muLayoutFactory = makeHeadless<MuLayout, uint32_t>;
  muLineFactory = makeHeadless<MuLine, bool, bool, int32_t>;
  muStaticFactory = makeHeadless<MuStatic, const char*, uint32_t>;
  muTextFactory = makeHeadless<MuText, plat::Markup::LinkCallback*, bool>;
  muCheckFactory =
      makeHeadlessAs<MuCheck, MuCheckHeadless, const char*, uint32_t, MuCheck*, const char*>;
  muChoiceFactory = makeHeadlessAs<MuChoice, MuChoiceHeadless, const char*, uint32_t>;
  muEditFactory = makeHeadlessAs<MuEdit, MuEditHeadless, const char*, uint32_t, uint32_t>;
  muImageFactory = makeHeadlessAs<MuImage, MuImageHeadless, const char*, Size>;
  // MuFrame serves as it is: its boxInsets are zero, so a headless frame adds only its margins.
  muFrameFactory = makeHeadless<MuFrame, const char*, uint32_t>;
  muListFactory = makeHeadlessAs<MuList, MuListHeadless, uint32_t, MuList::Callback*>;
  muPagerFactory = makeHeadless<MuPager, uint32_t>;
  muScrollFactory = makeHeadlessAs<MuScroll, MuScrollHeadless, uint32_t>;
  muSliderFactory = makeHeadlessAs<MuSlider, MuSliderHeadless, uint32_t>;
  muSplitterFactory = makeHeadlessAs<MuSplitter, MuSplitterHeadless, uint32_t, uint32_t, bool>;
  muSuperboxFactory =
      makeHeadlessAs<MuSuperbox, MuSuperboxHeadless, const char*, MuSuperbox::Callback*, int32_t>;
  // A lambda without captures converts to a plain function pointer. Its return type is deduced
  // from the return statement, so the unique_ptr is made as the base type there.
  muPopupMenuFactory = [](const char* name, ui::Menu::ActionCallback* callback) {
    return std::unique_ptr<MuPopupMenu>(std::make_unique<MuPopupMenuHeadless>(name, callback));
  };
  muAutoHiderFactory = [](const char* name, Size size, int edge, int visiblePart,
                          ui::AutoHider::Callback* callback) {
    return std::unique_ptr<MuAutoHider>(
        std::make_unique<MuAutoHiderHeadless>(name, size, edge, visiblePart, callback));
  };
  // The parent dialog and native window are dropped, as this dialog opens no panel that could be
  // modal on them.
  muFileDialogFactory = [](MuFileDialog::Callback* callback, MuDialog*, void*) {
    return std::unique_ptr<MuFileDialog>(std::make_unique<MuFileDialogHeadless>(callback));
  };
  muDialogFactory = [](const char* name, const char* title, Size size, uint32_t flags,
                       MuDialog* parentDialog, void* nativeParent) {
    return std::unique_ptr<MuDialog>(
        std::make_unique<MuDialogHeadless>(name, title, size, flags, parentDialog, nativeParent));
  };
  muButtonFactory = [](MuContainer* parent, const char* name, const char* label, uint32_t kind,
                       uint32_t style, uint32_t reserved) {
    return std::unique_ptr<MuButton>(
        std::make_unique<MuButtonHeadless>(parent, name, label, kind, style, reserved));
  };
}

}  // namespace mui
