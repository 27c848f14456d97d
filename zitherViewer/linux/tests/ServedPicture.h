#pragma once

// qtmconnect's desktop against the display the stand-in serves in the
// "-serve" tests (ServedScreen.h).
#include <cstdint>
#include <string>
#include <vector>

#include "DesktopPicture.h"
#include "RunPlain.h"
#include "ServedScreen.h"
#include "UiSession.h"

namespace uitesthelp {

// Saves the session's desktop until it equals the served display (the
// picture may pass through a first low-colour view); the differing pixels
// of the last one otherwise.
inline long savedDiffersFromServed(uitest::AppRun& app, const servetest::Screen& screen,
                                   int limitMs = 20000) {
  uitest::TempDir dir;
  const std::string file = dir.path() + "/desktop.png";
  long diff = -2;
  uitest::waitUntil(
      [&] {
        const std::vector<uint32_t> want = screen.grab(0, 0, servetest::kWidth, servetest::kHeight);
        if (runPlain({"-screenshot", std::to_string(app.pid()), file}, app.sessionEnv()).status !=
            0)
          return false;
        diff = pngDifferences(file, servetest::kWidth, servetest::kHeight,
                              [&](int x, int y, uint8_t bgr[3]) {
                                const uint32_t p = want[size_t(y) * servetest::kWidth + size_t(x)];
                                bgr[0] = uint8_t(p);
                                bgr[1] = uint8_t(p >> 8);
                                bgr[2] = uint8_t(p >> 16);
                              });
        return diff == 0;
      },
      limitMs);
  return diff;
}

}  // namespace uitesthelp
