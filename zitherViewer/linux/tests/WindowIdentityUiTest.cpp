// What the desktop knows qtmconnect's windows by, read with xprop as a task
// bar or dock does: the title, the class that ties them to the desktop
// entry, and the icon; and the icon theme's sizes that scripts/install-desktop
// puts beside the entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MainWindowSteps.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"

namespace {

// A file that cannot be opened reads as empty, which entryValue turns into "" and pngSize into 0,
// 0, so a missing file fails the check that uses it.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the command through the shell and returns what it printed. Errors are dropped and the exit
// status is not looked at, so a failed command looks like one with nothing to say; callers that
// wait for a window simply ask again.
std::string output(const std::string& command) {
  std::string out;
  if (FILE* f = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// The value of a key of the desktop entry's text, "" when absent.
std::string entryValue(const std::string& entry, const std::string& key) {
  // The key must start a line, so "Name" does not match inside "GenericName=". The first match
  // counts. The key goes into the pattern as it is, so it has to be free of regex signs.
  std::smatch m;
  if (!std::regex_search(entry, m, std::regex("(^|\n)" + key + "=([^\n]*)"))) return "";
  return m[2];
}

// The sizes of the images in an xprop listing of _NET_WM_ICON.
std::set<int> iconSizes(const std::string& xprop) {
  std::set<int> sizes;
  // Kept in a variable because the iterators below point to it and need it for the whole loop.
  const std::regex icon("Icon \\((\\d+) x (\\d+)\\)");
  for (std::sregex_iterator i(xprop.begin(), xprop.end(), icon), end; i != end; ++i)
    if ((*i)[1] == (*i)[2]) sizes.insert(std::stoi((*i)[1]));
  return sizes;
}

// Width and height from a PNG file's header; 0, 0 for anything else.
std::pair<int, int> pngSize(const std::string& path) {
  const std::string d = readAll(path);
  // The signature takes 8 bytes, the chunk's length 4 and "IHDR" 4, so the width starts at byte 16
  // and the height at 20. The length check comes first and keeps all these reads inside the data.
  if (d.size() < 24 || d.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || d.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  // PNG stores numbers with the highest byte first: 00 00 01 00 is 256. Without the casts a byte
  // of 0x80 or more could be taken as negative and spoil the higher bits.
  auto be = [&](size_t at) {
    return (static_cast<unsigned char>(d[at]) << 24) |
           (static_cast<unsigned char>(d[at + 1]) << 16) |
           (static_cast<unsigned char>(d[at + 2]) << 8) | static_cast<unsigned char>(d[at + 3]);
  };
  return {static_cast<int>(be(16)), static_cast<int>(be(20))};
}

const std::string kEntryTemplate =
    std::string(QTM_SOURCE_DIR) + "/zitherViewer/linux/desktop/qtmconnect.desktop.in";

TEST(WindowIdentity, TheMainWindowHasTheProductsNameTheEntrysClassAndAnIcon) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, {}});
  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  const std::string xprop = "DISPLAY=" + x.display() + " xprop -id " + std::to_string(window);
  std::string names;
  // A window can exist before its properties are set, so they are asked for up to 100 times, a
  // tenth of a second apart.
  for (int i = 0; i < 100; i++) {
    names = output(xprop + " WM_NAME _NET_WM_NAME WM_CLASS");
    if (names.find("WM_CLASS(STRING) =") != std::string::npos) break;
    usleep(100000);
  }
  EXPECT_NE(names.find("WM_NAME(UTF8_STRING) = \"Tessaly Rezuroz\""), std::string::npos)
      << "waited for the window's properties:\n"
      << names;
  EXPECT_NE(names.find("_NET_WM_NAME(UTF8_STRING) = \"Tessaly Rezuroz\""), std::string::npos)
      << names;
  // Instance and class; the class is what the entry says the windows are.
  const std::string wmClass = entryValue(readAll(kEntryTemplate), "StartupWMClass");
  // The class comes from the entry's template and is not repeated here, so a change to only one of
  // the two sides fails the test.
  ASSERT_FALSE(wmClass.empty()) << kEntryTemplate;
  EXPECT_NE(names.find("WM_CLASS(STRING) = \"qtmconnect\", \"" + wmClass + "\""), std::string::npos)
      << names;
  // The sets must be equal: an extra size fails as well as a missing one.
  EXPECT_EQ(iconSizes(output(xprop + " _NET_WM_ICON")), (std::set<int>{16, 32, 48, 64, 128}));
  EXPECT_TRUE(app.running()) << app.log();
}

TEST(WindowIdentity, ASessionWindowIsNamedAfterTheComputerWithTheSameClassAndIcon) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  rfbtest::ScriptedRfbServer server(rfbtest::ScriptedRfbServer::Transport::Loopback, 60000);
  // Shared between the server's script and the test: the script sets connected once the viewer
  // asks for its first update, and the test sets done when it has seen enough.
  std::atomic<bool> connected{false}, done{false};
  server.run([&](rfbtest::ScriptedRfbServer::Peer& peer) {
    vwrtest::serveHandshake(peer, 4, 1);
    vwrtest::readUntilUpdateRequest(peer);
    connected = true;
    // Keeps the session open while its window is examined, for about 60 seconds at most if the
    // test never gets to set done.
    for (int i = 0; i < 600 && !done; i++) usleep(100000);
    peer.closeReason("Server shutting down", 3, "ServerShutdown");
    vwrtest::readUntilClosed(peer);
  });
  uitest::AppRun app(x, {true, {"WarnUnencrypted=0"}});
  const unsigned long main = app.waitForWindow();
  ASSERT_NE(main, 0u) << app.log();
  uitesthelp::passStartUpDialogue(app);
  const std::string address = "127.0.0.1::" + std::to_string(server.port());
  ASSERT_TRUE(uitest::clickThenType(app, x, "appBarDeviceSearchBarTOLMARTextFieldTextField",
                                    "type --delay 20 '" + address + "'"));
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool key Return").c_str()), 0);
  for (int i = 0; i < 600 && !connected; i++) usleep(100000);
  ASSERT_TRUE(connected) << "waited for the session to reach the server\n" << app.log();
  // The connection process's window: the one of the class that is not the
  // main window. It takes the name the server gives its desktop ("scripted").
  std::string session, names;
  for (int i = 0; i < 300 && session.empty(); i++) {
    // The search prints one window id to a line. The main window has the same class, so it is left
    // out by its id.
    std::istringstream ids(
        output("DISPLAY=" + x.display() + " xdotool search --class '^TessalyRezuroz$'"));
    for (std::string id; std::getline(ids, id);)
      if (!id.empty() && std::stoul(id) != main) {
        names = output("DISPLAY=" + x.display() + " xprop -id " + id + " WM_NAME WM_CLASS");
        // The property's type is matched loosely, since a name may be given as STRING or as
        // UTF8_STRING.
        if (std::regex_search(names, std::regex("WM_NAME\\([A-Z0-9_]+\\) = \"scripted\"")))
          session = id;
      }
    if (session.empty()) usleep(100000);
  }
  ASSERT_FALSE(session.empty()) << "waited for the session window named \"scripted\"\n"
                                << names << "\n"
                                << app.log();
  EXPECT_NE(names.find(", \"TessalyRezuroz\""), std::string::npos) << names;
  EXPECT_FALSE(
      iconSizes(output("DISPLAY=" + x.display() + " xprop -id " + session + " _NET_WM_ICON"))
          .empty());
  // Has to come before the wait, which would otherwise last until the script's own time runs out.
  done = true;
  EXPECT_TRUE(server.wait()) << server.error();
}

// Runs the real install script with its home and data directories inside a temporary one, then
// checks the files it leaves there.
TEST(WindowIdentity, InstallDesktopPutsTheIconInEveryHicolorSizeUnderTheEntrysName) {
  uitest::TempDir home;
  const std::string data = home.path() + "/data";
  const std::string out = home.path() + "/install.out";
  std::vector<std::string> env = {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path() + "/c",
                                  "XDG_DATA_HOME=" + data};
  ASSERT_EQ(uitest::runProgram({std::string(QTM_SOURCE_DIR) + "/scripts/install-desktop", "--exec",
                                uitest::qtmconnectPath(), "--data-dir", data},
                               env, out),
            0)
      << readAll(out);
  const std::string entry = readAll(data + "/applications/qtmconnect.desktop");
  EXPECT_EQ(entryValue(entry, "Name"), "Tessaly Rezuroz") << entry;
  EXPECT_EQ(entryValue(entry, "StartupWMClass"), "TessalyRezuroz") << entry;
  // The icon's name is taken from the installed entry, so the files are looked for under the name
  // a desktop would use.
  const std::string icon = entryValue(entry, "Icon");
  ASSERT_FALSE(icon.empty()) << entry;
  const std::string theme = data + "/icons/hicolor/";
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    SCOPED_TRACE(size);
    const std::string dim = std::to_string(size);
    // The size is read from the image itself, so a picture put in the wrong size's directory
    // fails; a missing one gives 0, 0.
    EXPECT_EQ(pngSize(theme + dim + "x" + dim + "/apps/" + icon + ".png"),
              std::make_pair(size, size));
  }
  EXPECT_NE(readAll(theme + "scalable/apps/" + icon + ".svg").find("<svg"), std::string::npos);
}

}  // namespace
