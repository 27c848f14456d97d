#include "mui/gtk/MuiGtk.h"

#include "mui/gtk/MuButtonGtk.h"
#include "mui/gtk/MuCheckGtk.h"
#include "mui/gtk/MuChoiceGtk.h"
#include "mui/gtk/MuDialogGtk.h"
#include "mui/gtk/MuEditGtk.h"
#include "mui/gtk/MuFileDialogGtk.h"
#include "mui/gtk/MuFrameGtk.h"
#include "mui/gtk/MuImageGtk.h"
#include "mui/gtk/MuLayoutGtk.h"
#include "mui/gtk/MuLineGtk.h"
#include "mui/gtk/MuListGtk.h"
#include "mui/gtk/MuPagerGtk.h"
#include "mui/gtk/MuSliderGtk.h"
#include "mui/gtk/MuSplitterGtk.h"
#include "mui/gtk/MuStaticGtk.h"
#include "mui/gtk/MuSuperboxGtk.h"
#include "ui/gtk/DesktopFont.h"

namespace mui {

namespace {

// The maker of a kind whose GTK class is Made.
template <class Kind, class Made, class... A>
std::unique_ptr<Kind> makeGtk(MuContainer* parent, const char* name, A... args) {
  return std::make_unique<Made>(parent, name, args...);
}

}  // namespace

MuiGtk::MuiGtk() {
  // Pixels at 4 per millimetre: 6 between elements and between a label and
  // its control, 18 around a dialog, 12 inside a frame, buttons at least
  // 34 high, and the indent and check box height of 24.
  replaceUnits({{kMetricSpacing, 12},
                {kMetricLabelGap, 12},
                {kMetricDialogMargin, 36},
                {kMetricFrameMargin, 24},
                {kMetricButtonHeight, 68},
                {kMetricIndent, 48}});
}

void installGtkFactories() {
  ui::useGtkDesktopFont();
  static MuiGtk toolkit;
  Mui::setInstance(&toolkit);
  muLayoutFactory = [](MuContainer* parent, const char* name, uint32_t orientation) {
    return std::unique_ptr<MuLayout>(std::make_unique<MuLayoutGtk>(parent, name, orientation));
  };
  muLineFactory = [](MuContainer* parent, const char* name, bool horizontal, bool etched,
                     int32_t thickness) {
    return std::unique_ptr<MuLine>(
        std::make_unique<MuLineGtk>(parent, name, horizontal, etched, thickness));
  };
  muStaticFactory = makeGtk<MuStatic, MuStaticGtk, const char*, uint32_t>;
  muTextFactory = makeGtk<MuText, MuTextGtk, plat::Markup::LinkCallback*, bool>;
  muCheckFactory = makeGtk<MuCheck, MuCheckGtk, const char*, uint32_t, MuCheck*, const char*>;
  muChoiceFactory = makeGtk<MuChoice, MuChoiceGtk, const char*, uint32_t>;
  muEditFactory = makeGtk<MuEdit, MuEditGtk, const char*, uint32_t, uint32_t>;
  muImageFactory = makeGtk<MuImage, MuImageGtk, const char*, Size>;
  muFrameFactory = [](MuContainer* parent, const char* name, const char* label, uint32_t type) {
    return std::unique_ptr<MuFrame>(std::make_unique<MuFrameGtk>(parent, name, label, type));
  };
  muListFactory = makeGtk<MuList, MuListGtk, uint32_t, MuList::Callback*>;
  muPagerFactory = makeGtk<MuPager, MuPagerGtk, uint32_t>;
  muScrollFactory = makeGtk<MuScroll, MuScrollGtk, uint32_t>;
  muSliderFactory = makeGtk<MuSlider, MuSliderGtk, uint32_t>;
  muSplitterFactory = makeGtk<MuSplitter, MuSplitterGtk, uint32_t, uint32_t, bool>;
  muSuperboxFactory =
      makeGtk<MuSuperbox, MuSuperboxGtk, const char*, MuSuperbox::Callback*, int32_t>;
  muPopupMenuFactory = [](const char* name, ui::Menu::ActionCallback* callback) {
    return std::unique_ptr<MuPopupMenu>(std::make_unique<MuPopupMenuGtk>(name, callback));
  };
  muAutoHiderFactory = [](const char* name, Size size, int edge, int visiblePart,
                          ui::AutoHider::Callback* callback) {
    return std::unique_ptr<MuAutoHider>(
        std::make_unique<MuAutoHiderGtk>(name, size, edge, visiblePart, callback));
  };
  muFileDialogFactory = [](MuFileDialog::Callback* callback, MuDialog* parentDialog,
                           void* nativeParent) {
    return std::unique_ptr<MuFileDialog>(
        std::make_unique<MuFileDialogGtk>(callback, parentDialog, nativeParent));
  };
  muDialogFactory = [](const char* name, const char* title, Size size, uint32_t flags,
                       MuDialog* parentDialog, void* nativeParent) {
    return std::unique_ptr<MuDialog>(
        std::make_unique<MuDialogGtk>(name, title, size, flags, parentDialog, nativeParent));
  };
  muButtonFactory = [](MuContainer* parent, const char* name, const char* label, uint32_t kind,
                       uint32_t style, uint32_t reserved) -> std::unique_ptr<MuButton> {
    if (kind == MuButton::kHyperlink)
      return std::make_unique<MuButtonHyperlinkGtk>(parent, name, label, style, reserved);
    return std::make_unique<MuButtonGtk>(parent, name, label, kind, style, reserved);
  };
}

}  // namespace mui
