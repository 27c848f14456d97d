#pragma once

#include <cstdint>
#include <string>

#include "plat/MBuf.h"
#include "plat/Point.h"

namespace qvutil {

// The data of one drag: bytes of one named type. A drag source writes it;
// a drop target reads it.
class DragDropData {
 public:
  explicit DragDropData(const char* type) : type_(type ? type : "") {}
  virtual ~DragDropData() = default;
  DragDropData(const DragDropData&) = delete;
  DragDropData& operator=(const DragDropData&) = delete;

  const char* type() const { return type_.c_str(); }
  // Replaces the buffer's content with the data; without data of the type
  // the buffer stays as it was.
  virtual void getData(plat::MBuf& buffer) = 0;
  virtual void setData(int32_t length, const uint8_t* bytes) = 0;
  virtual bool hasData() = 0;

 private:
  std::string type_;
};

// An element's side of drag and drop. Positions are in the view's own
// coordinates.
class DragDropCb {
 public:
  virtual ~DragDropCb() = default;
  // Whether a press at the position may start a drag, and of which item.
  virtual bool canDrag(plat::Point press, int32_t* item) = 0;
  // A drag of matching type came over the view: whether it may land here.
  virtual bool dragEnter(DragDropData& data) = 0;
  // Whether the accepted drag may land at the position.
  virtual bool dragOver(plat::Point position) = 0;
  virtual void drop(DragDropData& data, plat::Point position) = 0;
  // Fills the data of a drag that begins; false gives up the drag.
  virtual bool fillDragData(DragDropData& data, const plat::Point* press) = 0;
  virtual bool dragEnded() { return false; }
};

}  // namespace qvutil
