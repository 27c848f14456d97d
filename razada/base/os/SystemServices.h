#pragma once

#include <cstdint>

#include "plat/String.h"

namespace os {

// What the desktop platform offers under the process and application
// services below. Each operation says what Linux answers; tests put in
// their own to see what the services ask of it.
class PlatformServices {
 public:
  virtual ~PlatformServices();

  // Begins an activity that keeps the system from throttling the process;
  // 0 when the platform has no such thing (Linux does not throttle).
  virtual uint64_t beginActivity(uint64_t options, const char* reason);
  virtual void endActivity(uint64_t token);
  // Sets an entry of the application's information dictionary; false when
  // it cannot be changed (Linux has none: window hints belong to the host).
  virtual bool setInfoValue(const char* key, int value);
  // The system's message for a security-service status; empty when it has
  // none (always on Linux).
  virtual plat::String securityMessage(int32_t status);
  // Whether the process may watch and post input, asking the user when
  // prompt is set. Linux (X11 with XTest) has no such gate: always true.
  virtual bool accessibilityTrusted(bool prompt);
  // Opens a display stream and closes it at once, which makes the system
  // ask for screen-recording permission the first time. Linux has nothing
  // to ask.
  virtual void touchDisplayStream(int width, int height, uint32_t pixelFormat);
  // Whether the process may capture the screen now, without asking. Any X
  // client may read the screen: always true on Linux.
  virtual bool screenCaptureAllowed();

  // The services in use: the Linux answers unless a test set others.
  static PlatformServices& current();
  // Null puts the Linux answers back.
  static void setCurrent(PlatformServices* services);
};

// Keeps the process from being throttled while it lives and holds an
// activity.
class ProcessActivity {
 public:
  static constexpr uint64_t kUserInitiated = 0xFFFFFF;
  static constexpr const char* kReason = "Background tasks";

  ProcessActivity() = default;
  ~ProcessActivity() { end(); }
  ProcessActivity(const ProcessActivity&) = delete;
  ProcessActivity& operator=(const ProcessActivity&) = delete;

  // Begins one (ending any held before) when the platform supports them.
  void begin();
  void end();
  bool active() const { return token_ != 0; }

 private:
  uint64_t token_ = 0;
};

// Shows (false) or hides (true) the application's dock icon and menu bar.
void setLsUiElement(bool on);
// The security service's message for a status, or empty.
plat::String secErrorText(int32_t status);
// Asks whether the process is trusted for input, with the system prompt
// when asked; the answer serves only to bring the prompt up.
void checkAccessibilityTrusted(bool prompt);
// Whether the process is trusted for input now.
bool isAccessibilityTrusted();
// Makes the system ask for screen-recording permission the first time.
void requestScreenRecordingAccess();

}  // namespace os
