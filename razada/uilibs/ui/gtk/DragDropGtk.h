#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/Point.h"
#include "qvutil/DragDrop.h"
#include "ui/gtk/ImageRepPixelBuffer.h"
#include "ui/gtk/MouseHandlerGtk.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkDragContext GdkDragContext;
typedef struct _GtkSelectionData GtkSelectionData;

namespace ui {

// The target name of a drag type between views of this application:
// "com." and the company, the application name and the type, dot-separated.
std::string dragTargetName(const char* type);

// Drag data of one type held as bytes: written by a drag source, or read
// from what a drop brought.
class DragDropDataGtk : public qvutil::DragDropData {
 public:
  // Bytes that come from outside a view are refused beyond this.
  static constexpr int64_t kMaxLength = 16 << 20;

  explicit DragDropDataGtk(const char* type) : qvutil::DragDropData(type) {}

  void getData(plat::MBuf& buffer) override;
  void setData(int32_t length, const uint8_t* bytes) override;
  bool hasData() override { return has_; }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  bool has_ = false;
};

// Drag and drop of one view on GTK's drag and drop: drags start from the
// view with data of its source type, and drops of its accepted types land
// on it. Only the copy operation, and only between views of this process.
// Without a widget (headless) the same state machine runs, driven by its
// operations. Every call from GTK is guarded: no exception reaches GTK.
class DragDropGtk : public MouseDragSource {
 public:
  // Gives the image shown under the pointer while an item is dragged.
  class AppCallback {
   public:
    virtual ~AppCallback() = default;
    virtual void dragImage(int32_t item, SurfaceImage& image, plat::Point& offset,
                           const plat::Point* press) = 0;
  };

  DragDropGtk(qvutil::DragDropCb* callback, AppCallback* imageCallback, GtkWidget* view);
  ~DragDropGtk() override;
  DragDropGtk(const DragDropGtk&) = delete;
  DragDropGtk& operator=(const DragDropGtk&) = delete;

  // The type dragged from the view (empty: none) and those it takes.
  void setTypes(const char* sourceType, const std::vector<std::string>& acceptedTypes);

  // From the mouse handler: a press, then the pointer past the threshold.
  void dragMayStart(int32_t x, int32_t y) override;
  void dragStarted(int32_t startX, int32_t startY, int32_t x, int32_t y) override;
  // The drag from this view is over, landed or not.
  void draggingEnded();
  // The data of the drag in progress from this view; null when none.
  DragDropDataGtk* sourceData() const { return sourceData_.get(); }
  // The image of that drag; empty when none was given.
  const SurfaceImage& dragImage() const { return image_; }
  int sessionsStarted() const { return sessions_; }

  // What arrived for a drop, checked: the accepted type whose target name
  // the target is, and a length within the limit. Null otherwise.
  std::unique_ptr<DragDropDataGtk> receive(const char* target, const uint8_t* bytes,
                                           int64_t length) const;
  // The first accepted type among the offered target names; null when none.
  const std::string* match(const std::vector<std::string>& offeredTargets) const;
  // A drag came over the view with its data (null: no type matched).
  void draggingEntered(std::unique_ptr<DragDropDataGtk> data);
  // True when the drag may land at the position (copy).
  bool draggingUpdated(plat::Point position);
  // The drag was released over the view: true when it landed (accepted,
  // and the last position was one to land on).
  bool performDrop(plat::Point position);
  bool dropAccepted() const { return dropAccepted_; }

 private:
  void connect();
  void beginGtkDrag(int32_t x, int32_t y);
  void resetDestination();
  static void onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, unsigned info,
                            unsigned time, DragDropGtk* self);
  static void onDragEnd(GtkWidget*, GdkDragContext* context, DragDropGtk* self);
  static int onDragMotion(GtkWidget* widget, GdkDragContext* context, int x, int y, unsigned time,
                          DragDropGtk* self);
  static int onDragDrop(GtkWidget* widget, GdkDragContext* context, int x, int y, unsigned time,
                        DragDropGtk* self);
  static void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, int x, int y,
                                 GtkSelectionData* data, unsigned info, unsigned time,
                                 DragDropGtk* self);

  qvutil::DragDropCb* callback_;
  AppCallback* imageCallback_;
  GtkWidget* view_;
  SurfaceImage image_;
  std::unique_ptr<DragDropDataGtk> sourceData_;
  std::unique_ptr<DragDropDataGtk> dropData_;
  bool mayDrag_ = false;
  bool dragging_ = false;
  bool dropAccepted_ = false;
  bool overOk_ = false;  // the last position was one to land on
  int sessions_ = 0;
  plat::Point press_;
  std::string sourceType_;
  std::vector<std::string> acceptedTypes_;
  int32_t item_ = -1;

  // The drop in progress on GTK: its context, whether its data is asked
  // for, and a release that waits for that data.
  GdkDragContext* dropContext_ = nullptr;
  bool awaitingData_ = false;
  bool dropPending_ = false;
  plat::Point pointer_;
  unsigned dropTime_ = 0;
};

}  // namespace ui
