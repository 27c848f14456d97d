#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mui/MuFileDialog.h"
#include "mui/MuObserver.h"

namespace mui {
class MuButtonBar;
class MuDialog;
class MuLayout;
class MuMessageBox;
class MuText;
}  // namespace mui

namespace cmisc {

// The session information: a column of label and value rows, OK, and
// "Save As..." that writes them to a text file. The owner keeps it; OK only
// hides it.
class InfoDlgMui : private mui::MuObserver, private mui::MuFileDialog::Callback {
 public:
  static constexpr uint32_t kSaveId = 4096;
  static constexpr const char* kFileName = "tolmarviewersessioninfo.txt";

  // The rows' labels are the texts of the keys, in their order.
  InfoDlgMui(void* nativeParent, const std::vector<const char*>& labelKeys);
  ~InfoDlgMui() override;
  InfoDlgMui(const InfoDlgMui&) = delete;
  InfoDlgMui& operator=(const InfoDlgMui&) = delete;

  // One value per row; a row without value is hidden (and saved empty).
  // Lays the labels out and shows the dialog.
  void showValues(const std::vector<std::optional<std::string>>& values);
  // The same for one row, without layout or showing.
  void setRowValue(size_t index, const std::optional<std::string>& value);
  void alignLabels();

  mui::MuDialog* dialog() const { return dialog_.get(); }
  mui::MuFileDialog* fileDialog() const { return files_.get(); }
  mui::MuButtonBar* buttonBar() const { return buttons_.get(); }
  // The last notice about a save; null before one.
  mui::MuMessageBox* notice() const { return notice_.get(); }

 private:
  struct Row {
    mui::MuLayout* row;
    mui::MuText* label;
    mui::MuText* value;
    std::string labelText;
    std::string valueText;
  };

  void onActivate(mui::MuElement* element) override;
  void fileChosen(const char* path) override;
  void fileDialogError(const char* message) override;
  // Replaces the notice before the information dialog; message is plain text.
  void showNotice(const char* message, uint32_t kind);

  std::unique_ptr<mui::MuDialog> dialog_;
  mui::MuLayout* column_;
  std::vector<Row> rows_;
  std::unique_ptr<mui::MuButtonBar> buttons_;
  std::unique_ptr<mui::MuFileDialog> files_;
  std::unique_ptr<mui::MuMessageBox> notice_;
  std::unique_ptr<mui::ScopedObserver> observing_;
};

}  // namespace cmisc
