#pragma once

#include <cstddef>
#include <vector>

namespace aud {

// A session's volume, 0 to 100, and the objects that follow it.
class AudioVolumeMgr {
 public:
  class Callback {
   public:
    virtual void volumeChanged(AudioVolumeMgr* mgr) = 0;
    // The manager is going away; it must not be used after this.
    virtual void volumeMgrDestroyed(AudioVolumeMgr* mgr) = 0;
    virtual ~Callback();
  };

  AudioVolumeMgr() = default;
  virtual ~AudioVolumeMgr();
  AudioVolumeMgr(const AudioVolumeMgr&) = delete;
  AudioVolumeMgr& operator=(const AudioVolumeMgr&) = delete;

  // Clamped to 0 to 100; a change tells every callback but the excepted
  // one, in registration order.
  void setVolume(int volume, Callback* except = nullptr);
  int getVolume() const { return volume_; }
  // Appends (add) or removes the first occurrence. A callback may register
  // or remove callbacks, itself included, while it is being called: one
  // removed is not called afterwards, one added is called from the next
  // change on.
  void registerCallback(Callback* callback, bool add);

 private:
  void compact();

  int volume_ = 100;
  std::vector<Callback*> callbacks_;
  int calling_ = 0;
  bool removed_ = false;
};

}  // namespace aud
