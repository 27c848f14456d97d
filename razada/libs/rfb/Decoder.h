#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "rdr/Exceptions.h"
#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"

namespace rdr {
class InStream;
}

namespace rfb {

class DecoderCallback;
class FullFramePixelBuffer;
class RenderingHandler;

// Decodes the rectangles of one encoding for one owner. Reading is
// resumable: when the stream runs dry it rewinds to its last checkpoint and
// throws rdr::BlockException; the owner calls readRect again with the same
// rectangle once more data is there, and the decoder carries on where it
// stopped. Every finished unit is drawn, reported with damaged and
// checkpointed exactly once.
class Decoder {
 public:
  using Creator = std::function<std::unique_ptr<Decoder>(DecoderCallback* callback)>;

  explicit Decoder(DecoderCallback* callback) : callback_(callback) {}
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  virtual ~Decoder();

  // Decodes rect from in into handler's pixel buffer; pf is the format of
  // the incoming pixels, which must have the target's bits per pixel.
  virtual void readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                        const PixelFormat& pf) = 0;
  // Starts the decoder's compressed stream afresh.
  virtual void reset() {}
  // Forgets a rectangle left part-way, and a compressed stream whose place
  // went with it: the next readRect starts a new rectangle.
  virtual void abandonRect() {}

  // A new decoder for the encoding, or null when none is registered.
  static std::unique_ptr<Decoder> create(int32_t encoding, DecoderCallback* callback);
  // Inserts or replaces the creator of the encoding.
  static void registerDecoder(int32_t encoding, Creator creator);
  // Appends the listed numbers that have a decoder (in list order, duplicates
  // kept), then every other registered number, highest first.
  static void supportedEncodings(int32_t count, const int32_t* encodings,
                                 std::vector<int32_t>& out);

 protected:
  // The handler's pixel buffer after checking that pf's pixels fit it;
  // throws plat::ProtocolError otherwise.
  static FullFramePixelBuffer& targetFor(RenderingHandler& handler, const PixelFormat& pf);

  // Runs the steps of one readRect call. Input running short keeps the
  // progress for the next call; any other failure abandons the rectangle,
  // so that no later call resumes it.
  template <typename Steps>
  void resumable(Steps&& steps) {
    try {
      steps();
    } catch (const rdr::BlockException&) {
      throw;
    } catch (...) {
      abandonRect();
      throw;
    }
  }

  DecoderCallback* callback_;  // not owned
};

// Registers the decoders of the system.
void registerDecoders();

}  // namespace rfb
