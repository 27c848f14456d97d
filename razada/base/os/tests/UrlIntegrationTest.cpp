/*
 * Opens URLs and folders through real launchers and checks which program was started with which
 * arguments. A global environment builds a private desktop whose handlers are recorder scripts,
 * and each script appends its own name, its argument count and its arguments to one record file.
 * The fixture deletes that file before each test, and recorded() polls it because launches finish
 * on their own time. Tests that register a scheme also ask xdg-mime for the resulting default, and
 * are skipped where that tool is absent.
 */
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScratchDir.h"
#include "os/Url.h"
#include "plat/Exception.h"
#include "plat/Markup.h"

namespace {

using plattest::readFile;
using plattest::writeFile;

// The desktop of these tests: a scratch XDG tree whose only registered
// handler takes https, and an xdg-open on PATH that records what it is given.
// GIO reads the XDG variables once, so they are set before any test runs.
class DesktopEnv : public ::testing::Environment {
 public:
  static std::unique_ptr<plattest::ScratchDir> dir;

  void SetUp() override {
    dir = std::make_unique<plattest::ScratchDir>();
    const plattest::ScratchDir& d = *dir;
    // mkdir creates one level at a time, so "data" has to come before "data/applications".
    for (const char* sub : {"bin", "data", "data/applications", "config", "sysdata", "sysconf"})
      mkdir((d / sub).c_str(), 0700);
    std::string record = d / "record.txt";
    // One launch with a single URL writes two lines, such as "xdg-open 1" and then the URL, which
    // is why most tests wait for 2. The count on the first line exposes an argument that was
    // split. printf is used for the arguments because echo may interpret backslashes or a leading
    // dash.
    const char* recorder =
        "#!/bin/sh\n"
        "{ echo \"$(basename \"$0\") $#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
        ">> \"$QTM_URL_RECORD\"\n";
    writeFile(d / "bin/xdg-open", recorder, 0755);
    // The same script under a second name: the first recorded line then tells whether GIO's
    // handler or xdg-open was used.
    writeFile(d / "bin/gio-handler", recorder, 0755);
    writeFile(d / "data/applications/recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + (d / "bin/gio-handler") +
                  " %u\nMimeType=x-scheme-handler/https;\n");
    writeFile(d / "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n");
    // The scripts read this variable when they run, so they depend on the launched process
    // inheriting the environment.
    setenv("QTM_URL_RECORD", record.c_str(), 1);
    setenv("XDG_DATA_HOME", (d / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (d / "sysdata").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (d / "sysconf").c_str(), 1);
    // The scratch bin goes first to shadow an installed xdg-open. The old PATH stays behind it
    // because the scripts still need sh and basename.
    std::string path = (d / "bin") + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    // No session bus or display to reach: nothing outside the scratch tree.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_CURRENT_DESKTOP");
  }
  void TearDown() override { dir.reset(); }
};

std::unique_ptr<plattest::ScratchDir> DesktopEnv::dir;
// The initializer runs before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of the object.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new DesktopEnv);

bool haveProgram(const char* name) {
  gchar* path = g_find_program_in_path(name);
  g_free(path);
  return path != nullptr;
}

std::string recordPath() { return *DesktopEnv::dir / "record.txt"; }

// Waits for the recording programs to have written n lines.
std::vector<std::string> recorded(size_t n) {
  // After ten seconds the lines found so far are returned, so a launch that never happens shows up
  // as a failed comparison and not as a hang.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> lines;
  for (;;) {
    lines.clear();
    std::string text = readFile(recordPath());
    size_t start = 0;
    // Only lines that end in a newline count. A line still being written is left for the next
    // round, which reads the file again from its start.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(text.substr(start, nl - start));
    if (lines.size() >= n || std::chrono::steady_clock::now() > deadline) return lines;
    // Lets pending GLib work run without blocking, as no main loop is running in the tests.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class Url : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveProgram("sh")) GTEST_SKIP() << "no shell for the recorders";
    unlink(recordPath().c_str());
  }
};

// The URL holds characters that a shell would expand or split at. Getting it back unchanged, with
// a count of 1, shows that no shell interpreted it.
TEST_F(Url, HttpsGoesToTheRegisteredHandlerAsOneArgument) {
  const char* url = "https://example.org/a?b=$(id)&c='x'";
  ASSERT_TRUE(os::openUrl(url));
  EXPECT_EQ(recorded(2), (std::vector<std::string>{"gio-handler 1", url}));
}

TEST_F(Url, WithoutRegisteredHandlerXdgOpenIsUsed) {
  ASSERT_TRUE(os::openUrl("http://example.org/;echo"));
  ASSERT_TRUE(os::openUrl("mailto:someone@example.org?subject=Hi"));
  // Two launches with two lines each make four.
  std::vector<std::string> lines = recorded(4);
  // The two launches may finish in either order.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"http://example.org/;echo",
                                             "mailto:someone@example.org?subject=Hi", "xdg-open 1",
                                             "xdg-open 1"}));
}

// The list mixes schemes that are not allowed with http and https URLs spoiled by a leading dash,
// a space or a newline, and with text that has no scheme.
TEST_F(Url, OtherSchemesAndBadUrlsAreRefused) {
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/", "-http://example.org/",
        "http://exa mple.org/", "https://a/\n-x", "", "example.org", "smb://host/share"})
    EXPECT_FALSE(os::openUrl(url)) << url;
  EXPECT_FALSE(os::openUrl(nullptr));
  // Launches are asynchronous, so an unwanted one needs a moment to show up before the record can
  // be called empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(readFile(recordPath()), "");
}

// openUrl refuses file URLs, so folders have their own entry point, which takes an absolute path
// to an existing directory. "/etc/passwd" exists but is a file, and is refused.
TEST_F(Url, FoldersOpenAsEscapedFileUrlsAndNothingElseDoes) {
  const std::string folder = *DesktopEnv::dir / "logs a#b";
  mkdir(folder.c_str(), 0700);
  for (const char* path : {"relative/dir", "/no/such/folder", "", "/etc/passwd"})
    EXPECT_FALSE(os::openFolder(path)) << path;
  EXPECT_FALSE(os::openFolder(nullptr));
  ASSERT_TRUE(os::openFolder(folder.c_str()));
  // An unescaped "#" would begin a fragment and cut the path short, so "logs a#b" has to arrive as
  // "logs%20a%23b".
  const std::string url = "file://" + (*DesktopEnv::dir / "logs%20a%23b");
  EXPECT_EQ(recorded(2), (std::vector<std::string>{"xdg-open 1", url}));
}

TEST_F(Url, MarkupLinksOpenThroughTheSystem) {
  plat::LinkCbOpenUrl::instance().onLink("https://example.org/help");
  EXPECT_EQ(recorded(2), (std::vector<std::string>{"gio-handler 1", "https://example.org/help"}));
}

std::string xdgMimeDefault(const char* mime) {
  gchar* out = nullptr;
  std::string cmd = std::string("xdg-mime query default ") + mime;
  // A failed start gives "(failed)", which differs from the empty string for "no default", so the
  // checks for a removed handler can't pass by accident.
  if (!g_spawn_command_line_sync(cmd.c_str(), &out, nullptr, nullptr, nullptr)) return "(failed)";
  std::string s = out ? out : "";
  g_free(out);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

TEST_F(Url, HandlerRegistrationAndGivingUp) {
  if (!haveProgram("xdg-mime")) GTEST_SKIP() << "xdg-mime is not installed";
  // A program whose path needs every kind of quoting. (GIO looks for the
  // program before it expands "%%", so a "%" is left out here.)
  std::string folder = *DesktopEnv::dir / "odd $dir \"q\" `b` \\x";
  mkdir(folder.c_str(), 0700);
  std::string exe = folder + "/handler";
  // The copied recorder reports itself as "handler", which tells this program apart from the
  // gio-handler it was copied from.
  writeFile(exe, readFile(*DesktopEnv::dir / "bin/gio-handler"), 0755);

  os::UrlHandlerRegister reg("QtmTest", exe.c_str());
  EXPECT_STREQ(reg.scheme(), "QtmTest");
  // The scheme keeps its spelling in scheme(), but the desktop id and the MIME type use lower
  // case.
  EXPECT_STREQ(reg.desktopId(), "tolmar-app-url-qtmtest.desktop");
  EXPECT_EQ(xdgMimeDefault("x-scheme-handler/qtmtest"), reg.desktopId());

  // The entry starts exactly that program with the URL.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(reg.desktopPath());
  ASSERT_NE(info, nullptr) << readFile(reg.desktopPath());
  // A single list node on the stack is enough: zeroed links mean there are no neighbours, and
  // nothing has to be freed.
  GList uris{};
  char uri[] = "qtmtest:open?x=1";
  uris.data = uri;
  ASSERT_TRUE(g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, nullptr));
  g_object_unref(info);
  EXPECT_EQ(recorded(2), (std::vector<std::string>{"handler 1", "qtmtest:open?x=1"}));

  // Giving up removes both the default and the desktop file, and leaves the https entry in place.
  reg.giveUp();
  EXPECT_EQ(xdgMimeDefault("x-scheme-handler/qtmtest"), "");
  EXPECT_FALSE(g_file_test(reg.desktopPath(), G_FILE_TEST_EXISTS));
  // Another program's choice is left alone.
  EXPECT_EQ(xdgMimeDefault("x-scheme-handler/https"), "recorder.desktop");
}

// The bool decides what the destructor does: with false the default outlives the object, with true
// it is gone once the block ends.
TEST_F(Url, RegistrationGivesUpOnlyWhenAsked) {
  if (!haveProgram("xdg-mime")) GTEST_SKIP() << "xdg-mime is not installed";
  std::string exe = *DesktopEnv::dir / "bin/gio-handler";
  { os::UrlHandlerRegistration kept("qtmkept", false, exe.c_str()); }
  EXPECT_EQ(xdgMimeDefault("x-scheme-handler/qtmkept"), "tolmar-app-url-qtmkept.desktop");
  { os::UrlHandlerRegistration dropped("qtmdrop", true, exe.c_str()); }
  EXPECT_EQ(xdgMimeDefault("x-scheme-handler/qtmdrop"), "");
}

TEST_F(Url, HandlerOptionGoesBeforeTheUrl) {
  if (!haveProgram("xdg-mime")) GTEST_SKIP() << "xdg-mime is not installed";
  std::string exe = *DesktopEnv::dir / "bin/gio-handler";
  os::UrlHandlerRegistration reg("qtmopt", true, exe.c_str(), "-uri");
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(reg.reg().desktopPath());
  ASSERT_NE(info, nullptr);
  GList uris{};
  char uri[] = "qtmopt://localhost/login#code=1";
  uris.data = uri;
  ASSERT_TRUE(g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, nullptr));
  g_object_unref(info);
  // Three lines this time: the name with a count of 2, the option, and the URL with its "#" part
  // intact.
  EXPECT_EQ(recorded(3),
            (std::vector<std::string>{"gio-handler 2", "-uri", "qtmopt://localhost/login#code=1"}));
  // An option needs a dash followed by plain characters. A space, "%" or ";" is refused, since
  // these can have a meaning of their own in a desktop entry.
  for (const char* bad : {"uri", "-", "-a b", "-%u", "-x;y"})
    EXPECT_THROW(os::UrlHandlerRegister("qtmbad", exe.c_str(), bad), plat::Exception) << bad;
}

TEST_F(Url, InvalidSchemesAreRefused) {
  // The cast gives all list elements one type: a bare nullptr would keep the list's type from
  // being deduced.
  for (const char* scheme : {"", "1abc", "a b", "a/b", "x;rm", static_cast<const char*>(nullptr)})
    EXPECT_THROW(os::UrlHandlerRegister reg(scheme, "/bin/true"), plat::Exception)
        << (scheme ? scheme : "(null)");
  EXPECT_TRUE(os::url::isValidScheme("svn+ssh"));
  // Each of the 65 letters is valid in itself, so it is the length that is refused.
  EXPECT_FALSE(os::url::isValidScheme(std::string(65, 'a').c_str()));
}

// Two layers of escaping add up. Quoting puts a backslash before a quote, "$", backtick or
// backslash, and the desktop file's string rules then double each backslash. So a quote gets two
// backslashes in front of it, and a single backslash turns into four. "%" is doubled because it
// starts a field code.
TEST(UrlExec, QuotingOfDesktopEntryArguments) {
  struct Case {
    const char* path;
    const char* quoted;
  } cases[] = {
      {"/usr/bin/app", "\"/usr/bin/app\""}, {"/a b/app", "\"/a b/app\""},
      {"/a\"b", "\"/a\\\\\"b\""},           {"/a$b`c", "\"/a\\\\$b\\\\`c\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},         {"/100%", "\"/100%%\""},
  };
  for (const Case& c : cases) EXPECT_STREQ(os::url::quoteExecArg(c.path).get(), c.quoted) << c.path;
}

}  // namespace
