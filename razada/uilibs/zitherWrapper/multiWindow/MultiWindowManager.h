#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "plat/String.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/ListenerList.h"

namespace ztw {

// Two 32-bit numbers: width and height, or x and y.
struct Pair {
  int32_t first = 0;
  int32_t second = 0;
  bool operator==(const Pair& o) const { return first == o.first && second == o.second; }
};

// The desktop texture a window shows: its size, the size it is shown at and
// its offset in the remote desktop.
struct TextureInfo {
  Pair textureSize;
  Pair visibleSize;
  Pair offset;
};

// The bookkeeper of a process's interface windows: the main window (id 0)
// and the sub-windows it creates (ids 1, 2, 3... never reused). Keeps their
// sizes, positions, scroll offsets, texture information, extra decoration
// and focus order, and tells every window's interface about all of them.
// Native code hears of windows through listener lists; each registration is
// a Subscription, so a listener whose owner is gone is never called.
// Main thread only.
class MultiWindowManager {
 public:
  static constexpr const char* kManagerChannel = "com.tessaly.viewer/multiWindowManager";
  static constexpr const char* kBroadcastChannel = "com.tessaly.viewer/multiWindowManagerCh";
  static constexpr const char* kCreationChannel = "com.tessaly.viewer/multiWindowCreation";

  // What "createWindow" from the interface accepts.
  static constexpr int32_t kMaxCoordinate = 65536;
  static constexpr int32_t kMaxSide = 32767;

  using IdListener = std::function<void(int64_t id)>;
  using FocusListener = std::function<void(int64_t id, bool focused)>;

  // The installed manager; a missing one is a fault in the start-up order.
  static MultiWindowManager& inst();
  static void setInst(MultiWindowManager* manager);
  static bool hasInst();

  MultiWindowManager(const MultiWindowManager&) = delete;
  MultiWindowManager& operator=(const MultiWindowManager&) = delete;
  virtual ~MultiWindowManager();

  // A sub-window whose interface starts at the entry point; the new id.
  virtual int64_t createWindow(const plat::String& entryPoint, Pair position, Pair size) = 0;
  // Forgets the window and tells the closed listeners; id 0 does nothing.
  virtual void closeWindow(int64_t id);
  virtual void closeAllWindows() = 0;
  // The content size plus the window's extra decoration.
  virtual Pair addExtraDecoration(int64_t id, Pair size) = 0;
  virtual Pair getExtraDecorationSize(int64_t id) = 0;

  void focusWindow(int64_t id);
  void blurWindow(int64_t id);
  void setWindowSize(int64_t id, Pair size);
  void setWindowPosition(int64_t id, Pair position);
  // (-1, -1) for a window never placed.
  Pair getWindowPosition(int64_t id) const;
  void setTextureInfo(int64_t id, Pair textureSize, Pair visibleSize, Pair offset);
  void setScrollOffset(int64_t id, Pair offset);
  // Windows with manager channels, ascending, 0 included.
  std::vector<int64_t> getWindowIds() const;
  void synchroniseWindowData();

  // Told first when a window announces itself (multi-window channels).
  [[nodiscard]] Subscription addWindowCreatedChannelListener(IdListener listener);
  // Told second (session modules and surfaces).
  [[nodiscard]] Subscription addWindowCreatedListener(IdListener listener);
  [[nodiscard]] Subscription addWindowClosedListener(IdListener listener);
  [[nodiscard]] Subscription addWindowFocusListener(FocusListener listener);
  // Told when a window's interface changes the room it takes around the content.
  [[nodiscard]] Subscription addExtraDecorationListener(IdListener listener);

  void createManagerChannels(int64_t id);
  void createWindowCreationChannel(int64_t id);

  const std::list<int64_t>& focusOrder() const { return focusOrder_; }
  const std::map<int64_t, Pair>& windowSizes() const { return sizes_; }
  const std::map<int64_t, Pair>& scrollOffsets() const { return scrollOffsets_; }
  const std::map<int64_t, TextureInfo>& textureInfos() const { return textures_; }

 protected:
  MultiWindowManager();

  // The main window's channels and focus; called by the implementation's
  // constructor once the wrapper knows window 0.
  void start();
  // Drops every channel without telling any listener.
  void dropChannels();

  uint64_t nextId_ = 0;
  std::map<int64_t, Pair> extraDecoration_;

 private:
  void onWindowCreated(int64_t id);
  void onUpdateWindowData(const DataTypesVariant& args);
  void broadcast(const char* method, const DataTypesVariant& args);
  void broadcastSizes();
  void broadcastPositions();
  void broadcastScrollOffsets();
  void broadcastTextureInfo();
  void broadcastFocus();

  std::list<int64_t> focusOrder_;
  std::map<int64_t, Pair> sizes_;
  std::map<int64_t, Pair> positions_;
  std::map<int64_t, Pair> scrollOffsets_;
  std::map<int64_t, TextureInfo> textures_;
  ListenerList<int64_t> createdChannelListeners_;
  ListenerList<int64_t> createdListeners_;
  ListenerList<int64_t> closedListeners_;
  ListenerList<int64_t, bool> focusListeners_;
  ListenerList<int64_t> decorationListeners_;
  std::map<int64_t, std::unique_ptr<CallableChannel>> callables_;
  std::map<int64_t, std::unique_ptr<CallbackChannel>> callbacks_;
  std::map<int64_t, std::unique_ptr<CallbackChannel>> creation_;
};

}  // namespace ztw
