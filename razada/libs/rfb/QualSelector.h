#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "plat/ConfigParameter.h"
#include "plat/Timer.h"
#include "rfb/LineSpeedEstimator.h"
#include "rfb/PixelFormat.h"

namespace rfb {

class CConnection;

// What the quality selector hands to a version-6 connection, whose media
// session carries the encodings and the pixel format instead of the
// SetEncodings and SetPixelFormat messages. The version-6 protocol object
// implements it; until one exists the selector drops these changes.
class MediaQualityTarget {
 public:
  virtual ~MediaQualityTarget();
  virtual void setPreferredEncodings(int32_t count, const int32_t* encodings) = 0;
  virtual void setPreferredPixelFormat(const PixelFormat& pf) = 0;
};

// Chooses encodings and the pixel format by line speed for one client
// connection, sends them when they change, paces update requests below
// version 6, and changes the pixel format behind a sync barrier so that no
// update in the old format is still on its way.
//
// Below version 6 up to two requests are kept out, so that over a round trip
// longer than the time between two changes the server holds a request at
// each. A version-3 server is taken to keep one requested region, as most
// do: an update whose header comes a round trip after a request was sent
// answered it too. A later server answers each request with its own update.
class QualSelector : private plat::Timer::Callback {
 public:
  // Levels; any other forced value means the custom encoding list.
  enum : uint32_t { kAutomatic = 0, kHigh = 1, kMedium = 2, kLow = 3, kArd = 4 };

  explicit QualSelector(CConnection* conn);
  ~QualSelector() override;
  QualSelector(const QualSelector&) = delete;
  QualSelector& operator=(const QualSelector&) = delete;

  void setNativeFormat(const PixelFormat& pf);
  void refresh();
  // Null: no forced full-colour format.
  void setFullColourFormat(const PixelFormat* pf);
  void serverFormatChanged(const PixelFormat& pf);
  void configure(uint32_t level, const char* colourLevel, int32_t customEncoding,
                 bool resendEncodings);

  void requestInitialUpdate();
  void requestNextUpdate();
  // An update's header has come: below version 6 the next incremental
  // request goes out now, and a second one later when one alone leaves the
  // server waiting for it.
  void framebufferUpdateStart();
  // end false when an update starts, true when it ends; bytes is the
  // connection's received-byte counter.
  void updateBoundary(bool end, uint32_t bytes);
  void syncReceived(uint32_t id, bool isReply);
  void framebufferUpdateEnd();

  std::vector<int32_t> currentEncodings();
  PixelFormat requestedPixelFormat();
  bool usesFullColour() const;

  // Chooses between the two encoding lists of the high level.
  void setHighListVariant(bool on) { highListVariant_ = on; }
  // Replaces the lookup of the version-6 target on the protocol object.
  void setMediaTarget(MediaQualityTarget* target) { mediaTarget_ = target; }
  LineSpeedEstimator& estimator() { return estimator_; }
  uint32_t level() const { return level_; }
  bool awaitingPfSync() const { return awaitingPfSync_; }
  const PixelFormat& fullColourFormat() const { return fullColourFormat_; }

  static plat::IntParameter& mediumJrleSpeedParam();
  static plat::IntParameter& mediumZrleSpeedParam();
  static plat::IntParameter& highSpeedParam();

 private:
  uint32_t qualityLevel();
  void computeFullColourFormat();
  const PixelFormat& wantedFormat() const;
  std::vector<int32_t> preferredList() const;
  bool jrleMediumThreshold() const;
  // Sends the next update request; false when none could go out.
  bool writeNextRequest();
  void noteRequestSent(bool incremental);
  // A request of one pixel that the server answers at once, with every
  // region it holds: its update tells what is still out.
  void writeSettleRequest();
  // Nothing forbids a request beyond the update being read.
  bool mayAskAhead() const;
  void sendSecondRequest();
  // A version-3 server may have merged what is still counted out, and then
  // holds nothing: a request it answers at once settles the count.
  void settleCount();
  bool timerExpired(plat::Timer* timer) override;
  void selectEncoding();
  void sendEncodings(const std::vector<int32_t>& encodings);
  // SetEncodings from the registry's order behind the given list.
  void writeEncodings(const std::vector<int32_t>& preferred);
  MediaQualityTarget* mediaTarget() const;
  bool v6() const;

  CConnection* cc_;
  LineSpeedEstimator estimator_;
  PixelFormat nativeFormat_;
  PixelFormat serverFormat_;
  PixelFormat fullColourFormat_;
  PixelFormat colourLevelFormat_;
  std::unique_ptr<PixelFormat> explicitFullColour_;
  std::unique_ptr<PixelFormat> requestedFormat_;
  uint32_t forcedLevel_ = kAutomatic;
  uint32_t level_ = kLow;
  bool awaitingPfSync_ = false;
  bool pfChangeAllowed_ = true;
  bool pfChangePending_ = true;
  bool encodingsPending_ = true;
  bool estimationAllowed_ = false;
  bool incremental_ = false;
  bool fullColourLevel_ = false;
  bool highListVariant_ = false;
  bool updateToggle_ = false;
  bool inUpdate_ = false;    // a header came, its end not yet
  bool estimating_ = false;  // the estimation request's update is awaited
  std::vector<int32_t> customEncodings_{24};
  std::vector<int32_t> currentEncodings_{0};
  uint32_t updatesReceived_ = 0;
  struct Request {
    int64_t sent;
    bool incremental;
  };
  std::deque<Request> out_;  // the requests still out
  int64_t answerTime_ = -1;  // shortest request-to-header time seen
  int64_t interval_ = -1;    // between update headers, averaged
  int64_t lastHeader_ = 0;
  int64_t lastSettle_ = -1;  // when a request was last sent to settle the count
  int ambiguousRun_ = 0;     // headers in a row that left the count in doubt
  plat::Timer secondTimer_{this};
  plat::Timer settleTimer_{this};
  MediaQualityTarget* mediaTarget_ = nullptr;
};

// True for JPEG (21) and JRLE (22).
bool encodingIsJpegBased(int32_t encoding);
// True for Raw, RRE, Hextile, Zlib, TRLE, ZRLE and ZRLE2.
bool encodingIsLossless(int32_t encoding);

}  // namespace rfb
