#pragma once

#include <memory>
#include <string>

#include "mui/MuObserver.h"
#include "plat/DString.h"

namespace mui {

class MuButtonBar;
class MuDialog;
class MuImage;
class MuLayout;
class MuText;

// The About text: the escaped version line in a left-aligned block, then
// the product's marked-up information. The interface's About dialog shows
// the same.
plat::DString aboutMarkup();

// The toolkit's About dialog: the product image beside the version line and
// the product's marked-up information, links opened with the system, and an
// OK button that (like Escape) hides it. Built hidden; the owner shows it
// and destroys it later.
class MuAboutDialog : private MuObserver {
 public:
  // A null imageName takes the application's name.
  MuAboutDialog(MuDialog* parentDialog, void* nativeParent, const char* imageName);
  ~MuAboutDialog() override;
  MuAboutDialog(const MuAboutDialog&) = delete;
  MuAboutDialog& operator=(const MuAboutDialog&) = delete;

  MuDialog* dialog() const { return dialog_.get(); }
  MuText* text() const { return text_; }
  MuImage* image() const { return image_; }
  MuButtonBar* buttonBar() const { return bar_.get(); }

 private:
  void notify(MuElement* source, uint32_t kind) override;
  void setImage();

  std::unique_ptr<MuDialog> dialog_;
  MuLayout* column_;
  MuLayout* row_;
  std::string imageName_;
  MuImage* image_;
  MuText* text_;
  std::unique_ptr<MuButtonBar> bar_;
  std::unique_ptr<ScopedObserver> observing_;
};

}  // namespace mui
