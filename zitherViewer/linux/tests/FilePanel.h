#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "AppRun.h"
#include "XServer.h"

namespace uitesthelp {

// The desktop's file panel of the app's process, as the test link tells
// what a person sees of it.
struct FilePanel {
  bool shown = false;
  bool active = false;  // it has the keyboard
  bool entry = false;   // a text field of it has the focus
  std::string title, text, folder;
  std::string said;  // the link's whole answer, for a failure's message
};

inline FilePanel filePanel(uitest::AppRun& app) {
  FilePanel p;
  p.said = app.linkCommand("native filechooser", 5000);
  std::istringstream in(p.said);
  for (std::string line; std::getline(in, line);) {
    const size_t sp = line.find(' ');
    const std::string key = line.substr(0, sp);
    const std::string value = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (key == "shown") p.shown = value == "1";
    if (key == "active") p.active = value == "1";
    if (key == "entry") p.entry = value == "1";
    if (key == "title") p.title = value;
    if (key == "text") p.text = value;
    if (key == "folder") p.folder = value;
  }
  return p;
}

// Waits until the panel is as `ready` wants it; `last` is the panel as last
// seen, for the caller's message of what it waited for.
inline bool waitForPanel(uitest::AppRun& app, const std::function<bool(const FilePanel&)>& ready,
                         FilePanel& last, int limitMs = 30000) {
  return uitest::waitUntil(
      [&] {
        last = filePanel(app);
        return ready(last);
      },
      limitMs);
}

// Types the folder into the location field of the folder panel (an X
// window of the app's process) and takes it with Return, each key once the
// panel shows what the last one did.
inline testing::AssertionResult chooseFolder(uitest::AppRun& app, const uitest::XServer& x,
                                             unsigned long panel, const std::string& folder) {
  FilePanel seen;
  if (!uitest::xdotool(x, "windowfocus --sync " + std::to_string(panel)))
    return testing::AssertionFailure() << "xdotool's focus on the panel";
  if (!waitForPanel(
          app, [](const FilePanel& p) { return p.active; }, seen))
    return testing::AssertionFailure()
           << "waited for the folder panel to hold the keyboard: " << seen.said;
  if (!uitest::xdotool(x, "key --clearmodifiers ctrl+l"))
    return testing::AssertionFailure() << "xdotool's ctrl+l";
  if (!waitForPanel(
          app, [](const FilePanel& p) { return p.entry; }, seen))
    return testing::AssertionFailure()
           << "waited for the panel's location field to hold the keyboard: " << seen.said;
  if (!uitest::xdotool(x, "type --delay 20 '" + folder + "'"))
    return testing::AssertionFailure() << "xdotool's typing";
  // The field may complete the folder with "/".
  const std::string bare =
      folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
  if (!waitForPanel(
          app, [&](const FilePanel& p) { return p.text == bare || p.text == bare + "/"; }, seen))
    return testing::AssertionFailure()
           << "waited for the typed folder in the location field: " << seen.said;
  // Return takes the folder in the field.
  if (!uitest::xdotool(x, "key --clearmodifiers Return"))
    return testing::AssertionFailure() << "xdotool's Return";
  return testing::AssertionSuccess();
}

}  // namespace uitesthelp
