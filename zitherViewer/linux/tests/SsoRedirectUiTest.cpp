// Single sign-on's browser redirect reaching the program: while a sign-in
// runs the program is the scheme's default handler (in a temporary XDG
// setup), "gio open" of a redirect, as the browser does, starts
// "qtmconnect -uri URL", and that hands the URL to the address book's pipe,
// where a test listener stands for the address book.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "UiSession.h"
#include "entVwr/AbComms.h"
#include "hostedremoteaccess/SignInSso.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Quiet : entVwr::AbComms::Callback {
  void fg() override {}
  void child(const char*, io::IoHandle) override {}
  void connectNow(const char*) override {}
};

struct SsoReader : io::MsgIpc::Reader {
  std::vector<std::string> got;
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc*) override {
    got.push_back(entVwr::readSsoUri(in).c_str());
    return true;
  }
};

TEST(SsoRedirect, TheBrowsersRedirectReachesTheAddressBookWhileASignInRuns) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  uitest::TempDir home;
  std::vector<std::string> env = uitest::appEnvironment(x.display(), home.path(), false);
  // No session bus: the launcher starts the program itself.
  env.push_back("DBUS_SESSION_BUS_ADDRESS=");
  // The address book's pipe lies in the folder the environment names.
  std::string pipeDir;
  for (const std::string& e : env)
    if (!e.compare(0, 21, "QTM_TEST_AB_PIPE_DIR=")) pipeDir = e.substr(21);
  ASSERT_FALSE(pipeDir.empty());
  // The registration runs in this process, as in the address book: it
  // takes the same XDG folders, and its display (each display has its own
  // address-book pipe).
  for (const std::string& e : env)
    if (!e.compare(0, 4, "XDG_") || !e.compare(0, 5, "HOME=") || !e.compare(0, 8, "DISPLAY=")) {
      const size_t eq = e.find('=');
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
  const std::string mime = "x-scheme-handler/com.tessaly.tolmarviewer.sso";
  auto queryDefault = [&] {
    const std::string out = home.path() + "/query.out";
    uitest::runProgram({"xdg-mime", "query", "default", mime}, env, out);
    std::string s = readAll(out);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  };
  EXPECT_EQ(queryDefault(), "");

  io::FdSelectManager loop;
  entVwr::setAbCommsDirForTest(pipeDir.c_str());
  Quiet quiet;
  entVwr::AbComms comms(&quiet);
  ASSERT_TRUE(comms.listening());
  SsoReader reader;
  comms.addReader("ssoUri", &reader);
  const std::string redirect = "com.tessaly.tolmarviewer.sso://localhost/login#code=c-1&state=s-1";
  {
    hostedremoteaccess::SignInSsoUrlHandler handler(entVwr::kSsoUrlScheme,
                                                    uitest::qtmconnectPath());
    const std::string id = queryDefault();
    ASSERT_FALSE(id.empty());
    const std::string entry =
        readAll(home.path() + "/.local/share/applications/" + id) +
        readAll(std::string(getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "") +
                "/applications/" + id);
    EXPECT_NE(entry.find(std::string("\"") + uitest::qtmconnectPath() + "\" -uri %u"),
              std::string::npos)
        << entry;

    std::atomic<int> rc{-2};
    std::thread opener([&] {
      rc = uitest::runProgram({"gio", "open", redirect}, env, home.path() + "/gio.out");
    });
    for (int i = 0; i < 3000 && reader.got.empty(); i++) loop.runOnce(10);
    opener.join();
    EXPECT_EQ(rc.load(), 0) << readAll(home.path() + "/gio.out");
    ASSERT_EQ(reader.got.size(), 1u) << "waited 30 s for \"ssoUri\" from qtmconnect -uri; gio: "
                                     << readAll(home.path() + "/gio.out");
    EXPECT_EQ(reader.got[0], redirect);
  }
  // The sign-in is over: the scheme is handed back.
  EXPECT_EQ(queryDefault(), "");
  comms.removeReader(&reader);
  entVwr::setAbCommsDirForTest(nullptr);
}

}  // namespace
