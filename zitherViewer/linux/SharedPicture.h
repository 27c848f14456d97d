#pragma once

#include <cstdint>
#include <memory>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _XDisplay Display;

namespace host {

// Opaque pixels (blue, green, red, unused; rows packed), or pixels with
// alpha, in memory the X server reads in place: a MIT-SHM pixmap, drawn from through cairo. A
// repaint from it moves only the painted area inside the server, with no
// upload and no fresh pixmap for each paint.
class SharedPicture {
 public:
  // Null where the display does not share pixmaps (a remote display, a
  // server without MIT-SHM pixmaps) or the segment cannot be made.
  // The segment holds at least `capacity` pixels, so that reshape() can
  // take a larger picture later.
  static std::unique_ptr<SharedPicture> create(Display* display, int width, int height,
                                               int64_t capacity = 0);
  // Premultiplied blue, green, red, alpha, as cairo's ARGB32: a depth-32
  // pixmap, which the server composites with its alpha.
  static std::unique_ptr<SharedPicture> createWithAlpha(Display* display, int width, int height);
  // Over bytes that already lie in a segment, from its start: the server
  // reads them in place, and they stay the caller's (they outlive this).
  static std::unique_ptr<SharedPicture> over(Display* display, int segment, uint8_t* data,
                                             int width, int height);
  ~SharedPicture();
  SharedPicture(const SharedPicture&) = delete;
  SharedPicture& operator=(const SharedPicture&) = delete;

  // The same segment as a picture of another size, one round trip to the
  // server; false where it does not fit (or the server refused), and the
  // picture is then of no use.
  bool reshape(int width, int height);

  Display* display() const { return display_; }
  // Pixels the segment holds.
  int64_t capacity() const { return capacity_; }
  int width() const { return width_; }
  int height() const { return height_; }
  uint8_t* data() { return data_; }
  // The surface to paint from: the pixmap.
  cairo_surface_t* surface() const { return surface_; }
  // The bytes have changed in x, y, width, height: cairo forgets what it
  // may have kept of them.
  void changed(int x, int y, int width, int height);

 private:
  SharedPicture() = default;
  // visual: the Visual of the pixmap's pixels.
  bool attach(Display* display, void* visual, int segment, uint8_t* data, int width, int height);
  // The server's pixmap over the segment at width x height, and the surface on it.
  bool makePixmap(int width, int height);
  void freePixmap();

  Display* display_ = nullptr;
  int width_ = 0, height_ = 0;
  uint8_t* data_ = nullptr;
  int segment_ = -1;
  unsigned long seg_ = 0;  // the server's name of the segment
  bool attached_ = false;
  bool owned_ = false;    // the mapping is ours to let go
  int64_t capacity_ = 0;  // pixels the mapping holds
  void* visual_ = nullptr;
  void* alphaFormat_ = nullptr;  // the render format of a picture with alpha
  unsigned long pixmap_ = 0;
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace host
