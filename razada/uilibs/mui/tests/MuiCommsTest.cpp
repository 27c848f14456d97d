// The command link without a display: each command on headless dialogs
// and menus, and the socket itself (framing, lines split anywhere, the
// peer's user, the private folder, the test-features gate).
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "io/IoRunLoopManager.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuLayout.h"
#include "mui/MuList.h"
#include "mui/MuPopupMenu.h"
#include "mui/MuStatic.h"
#include "mui/Mui.h"
#include "mui/MuiComms.h"
#include "os/NamedPipe.h"
#include "plat/Exception.h"
#include "ui/Menu.h"

using namespace mui;

namespace {

// Tests the command link at two levels. The first group passes single lines to MuiComms::run and
// compares the answers with the state of a small login dialog and a menu. The second opens a real
// Unix socket in a private temporary folder and talks to it through Client. Link and client share
// one thread, so the client has to turn the main loop while it waits, or no answer would come.
// Picks records menu choices and element events for both groups.
class Picks : public MuList::Callback, public ui::Menu::ActionCallback, public MuObserver {
 public:
  bool allowSelect(MuList&, int32_t) override { return true; }
  void menuItemChosen(ui::Menu::Item* item) override { chosen.push_back(item->text()); }
  void notify(MuElement* source, uint32_t kind) override {
    // An element may have no name; std::string must not be built from null, so a question mark
    // takes its place. An entry reads like "ok:1".
    events.push_back(std::string(source->name() ? source->name() : "?") + ":" +
                     std::to_string(kind));
  }
  std::vector<std::string> chosen;
  std::vector<std::string> events;
};

class MuiCommsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installHeadlessFactories();
    loc::Localize::instance().reload();
    dlg_ = MuDialog::create("login", "Sign in", {400, 300}, 0, nullptr, nullptr);
    // Events of elements deep inside the dialog arrive here too, as the button's click does in a
    // later test.
    dlg_->setObserver(&picks_, true);
    MuLayout* body = MuLayout::create(dlg_.get(), "body", MuLayout::kVertical);
    // The line feed in the label lets a later test check that answers escape it.
    MuStatic::create(body, "title", "Two\nlines", 0);
    user_ = MuEdit::create(body, "user", "User", 0, 0);
    pass_ = MuEdit::create(body, "pass", "Password", MuEdit::kPassword, 0);
    list_ = MuList::create(body, "hosts", 0, &picks_);
    list_->addColumn(0, MuList::kText, "Host", -1);
    list_->insertRow(0, {"alpha"});
    list_->insertRow(1, {"beta"});
    ok_ = MuButton::create(body, "ok", "OK", MuButton::kNormal, 0, 1);
    // Swaps the new dialog into the null other_; the temporary is left with null. This dialog has
    // no elements and is created second, so it comes second in the list.
    MuDialog::create("empty", "Other", {100, 100}, 0, nullptr, nullptr).swap(other_);
  }

  std::string run(const std::string& line) { return MuiComms::run(line); }

  // Declared before the dialogs, which keep pointers to it, so it is destroyed after them.
  Picks picks_;
  std::unique_ptr<MuDialog> dlg_, other_;
  MuEdit* user_ = nullptr;
  MuEdit* pass_ = nullptr;
  MuList* list_ = nullptr;
  MuButton* ok_ = nullptr;
};

// Dialog numbers are given at run time, so tests look them up by name. Returns -1 when no dialog
// has the name.
int dialogNumber(const char* name) {
  for (const auto& [n, d] : Mui::inst().dialogs())
    if (!std::strcmp(d->name(), name)) return n;
  return -1;
}

TEST_F(MuiCommsTest, ListsDialogsAndTheirNamedElementsAndReadsThem) {
  const int login = dialogNumber("login");
  const int empty = dialogNumber("empty");
  EXPECT_EQ(run("version"), "2");
  EXPECT_EQ(run("dialogs"),
            std::to_string(login) + " login\n" + std::to_string(empty) + " empty\n");
  // Paths start below the dialog asked about and leave out its own name. The second dialog does
  // not appear.
  EXPECT_EQ(run("lists login"),
            "body (layout)\nbody.title (static)\nbody.user (edit)\nbody.pass (edit)\n"
            "body.hosts (list)\nbody.ok (button)\n");
  // By number as well as by identifier; a leaf lists nothing below it.
  EXPECT_EQ(run("lists " + std::to_string(login) + ".body.ok"), "");
  EXPECT_EQ(run("listitems login.body.hosts"), "0:\"alpha\"\n1:\"beta\"\n");
  // An empty value leaves the word, a space and the line feed, so the line itself is not empty.
  EXPECT_NE(run("state login.body.user").find("value \n"), std::string::npos);
  EXPECT_EQ(run("lists empty"), "");
}

TEST_F(MuiCommsTest, OperatesElementsAsTheUserWould) {
  // The text is the rest of the line, spaces included, not just the next word.
  EXPECT_EQ(run("settext login.body.user ann smith"), "1");
  EXPECT_STREQ(user_->text(), "ann smith");
  EXPECT_EQ(run("select login.body.hosts 1"), "1");
  EXPECT_EQ(list_->value(), 1);
  EXPECT_EQ(run("click login.body.ok"), "1");
  EXPECT_EQ(picks_.events.back(), "ok:1");
  // Refused as the user would be: a disabled button, a kind without the
  // command, an argument that is no number.
  ok_->setEnabled(false);
  EXPECT_EQ(run("click login.body.ok"), "0");
  EXPECT_EQ(run("click login.body.title"), "0");
  // Text that is no number is refused and not read as row 0; the check below finds row 1 still
  // selected.
  EXPECT_EQ(run("select login.body.hosts one"), "0");
  EXPECT_EQ(list_->value(), 1);
}

TEST_F(MuiCommsTest, APasswordIsTypedButNeverReadBack) {
  EXPECT_EQ(run("settext login.body.pass s3cret words"), "1");
  const std::string state = run("state login.body.pass");
  // Searching for the first word alone would also catch a password that leaks in part.
  EXPECT_EQ(state.find("s3cret"), std::string::npos) << state;
  EXPECT_NE(state.find("<hidden>"), std::string::npos);
  // The other reading command must not give the text away either.
  EXPECT_EQ(run("listitems login.body.pass").find("s3cret"), std::string::npos);
}

TEST_F(MuiCommsTest, ShowsHidesClosesAndFocusesDialogs) {
  EXPECT_EQ(run("show login 1"), "1");
  EXPECT_TRUE(dlg_->isShown());
  EXPECT_EQ(run("show login 1"), "0") << "already shown: nothing changes";
  EXPECT_EQ(run("show login"), "0");
  EXPECT_EQ(run("show login.body 0"), "0") << "only a dialog is shown or hidden";
  // Drops the events of the show commands, so the final list holds just focus, unfocus and close.
  picks_.events.clear();
  EXPECT_EQ(run("focus login 1"), "1");
  EXPECT_EQ(run("focus login 0"), "1");
  // The argument must be 0 or 1 here; x is refused and adds no event to the list below.
  EXPECT_EQ(run("focus login x"), "0");
  EXPECT_EQ(run("close login"), "1");
  EXPECT_FALSE(dlg_->isShown());
  EXPECT_EQ(picks_.events, (std::vector<std::string>{"login:4", "login:5", "login:3"}));
  EXPECT_EQ(run("close login.body"), "0");
}

TEST_F(MuiCommsTest, TellsWhichElementHasTheKeyboardFocus) {
  // An empty answer means that nothing below the element has the focus. An unknown element answers
  // 0 instead.
  EXPECT_EQ(run("focused login"), "");
  pass_->setFocus();
  EXPECT_EQ(run("focused login"), "body.pass");
  EXPECT_EQ(run("focused login.body.user"), "") << "only below the element asked about";
  EXPECT_EQ(run("focused nosuch"), "0");
}

TEST_F(MuiCommsTest, UnknownThingsAnswerZero) {
  for (const char* line :
       {"", "frobnicate", "state", "state 999", "state nosuch", "state login.nosuch",
        "state login.", "click 1x.body", "menubar listitems", "menu nosuch listitems"}) {
    // Names the failing command in the message. The list covers a missing argument, an unknown
    // number, a trailing dot, and "1x", which starts with a digit but is neither a dialog number
    // nor a name.
    SCOPED_TRACE(line);
    EXPECT_EQ(run(line), "0");
  }
}

TEST_F(MuiCommsTest, ReportsLayoutProblemsOnePerLine) {
  // Gives each element its proper size first, so that the clean report below means something.
  dlg_->setSize({400, 300});
  dlg_->layout();
  EXPECT_EQ(run("checklayout login"), "");
  // A text cut to a sliver overflows.
  MuElement* title = dlg_->findElement("body.title");
  ASSERT_NE(title, nullptr);
  // Sized by hand after the layout; another layout could give the label its room back.
  title->setSize({20, 1});
  const std::string report = run("checklayout login.body");
  // The report must begin with this text. The path is relative to the dialog even though the
  // question was about login.body.
  EXPECT_EQ(report.rfind("body.title: Overflowing by ", 0), 0u) << report;
}

TEST_F(MuiCommsTest, MenusByNameListStateAndInvoke) {
  std::unique_ptr<MuPopupMenu> menu = MuPopupMenu::create("trayMenu", &picks_);
  ui::Menu& m = menu->menu();
  m.insertItem("&Open...", nullptr, nullptr, nullptr, 0);
  // A null text inserts a separator. It is neither listed nor counted, so Disconnect has index 2
  // and not 3.
  m.insertItem(nullptr, nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* stop = m.insertItem("Stop Server", nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* off = m.insertItem("Disconnect", nullptr, nullptr, nullptr, 0);
  off->setEnabled(false);
  stop->setChecked(true);
  EXPECT_EQ(run("menu"), "trayMenu\n");
  EXPECT_EQ(run("popupmenu trayMenu listitems"), "Open...\nStop Server\nDisconnect\n");
  // Two digits tell whether the item is enabled and checked. An item is found by part of its text
  // in any case: "stop" finds "Stop Server".
  EXPECT_EQ(run("menu trayMenu state stop"), "1 1");
  EXPECT_EQ(run("menu trayMenu state 2"), "0 0");
  EXPECT_EQ(run("menu trayMenu invoke 0"), "1");
  // Without a verb the word itself names the item to invoke, here by its second word and in
  // capitals.
  EXPECT_EQ(run("menu trayMenu SERVER"), "1");
  EXPECT_EQ(run("menu trayMenu disconnect"), "1") << "found, but disabled: nothing runs";
  EXPECT_EQ(run("menu trayMenu invoke nothing"), "0");
  // Disconnect is missing although its command answered 1. The callback gets the raw text with the
  // ampersand, which listitems leaves out.
  EXPECT_EQ(picks_.chosen, (std::vector<std::string>{"&Open...", "Stop Server"}));
}

// ---- the socket ----

class Client {
 public:
  // A failed connection is kept as -1 instead of thrown, so a test can ask connected().
  explicit Client(const std::string& path) {
    try {
      fd_ = os::UnixIo::connectUnix(path.c_str(), false, true);
    } catch (plat::Exception&) {
      fd_ = -1;
    }
    connected_ = fd_ >= 0;
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  // Returns void because ASSERT_EQ needs that. A short write counts as a failure, so a piece goes
  // out whole.
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Turns the loop until `answers` answers (each ending with an empty
  // line) have come, or the peer closed; what came.
  std::string read(int answers, int limitMs = 10000) {
    // The limit keeps a missing answer from hanging the test; what has come so far is returned and
    // the comparison fails.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
      // FALSE keeps this from blocking: the loop serves the link, and the socket must get its turn
      // as well.
      g_main_context_iteration(nullptr, FALSE);
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n == 0) {
        closed = true;
        break;
      }
      // Bytes are added to those of earlier calls, so the answers are counted from the start of
      // the connection.
      if (n > 0) got_.append(buf, static_cast<size_t>(n));
      int seen = 0;
      // Steps over both line feeds of a match, so four in a row count as two ends and not three.
      for (size_t p = got_.find("\n\n"); p != std::string::npos; p = got_.find("\n\n", p + 2))
        seen++;
      if (seen >= answers) break;
      // Waits only when nothing could be read; while data flows the loop runs at full speed.
      if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got_;
  }
  bool closed = false;

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string got_;
};

class MuiCommsSocketTest : public MuiCommsTest {
 protected:
  void SetUp() override {
    MuiCommsTest::SetUp();
    // mkdtemp writes the final name into this array, so it cannot be a literal's pointer. It
    // creates the folder with mode 0700, which the link insists on.
    char tmpl[] = "/tmp/muicomms-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/prog.MuiComms";
  }
  void TearDown() override {
    // The link goes first, while the loop still exists. The socket file is then removed if it is
    // left, because rmdir needs an empty folder.
    link_.reset();
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  // Declared before link_, so the loop outlives the link that runs on it.
  io::IoRunLoopManager loop_;
  std::string dir_, path_;
  std::unique_ptr<MuiComms> link_;
};

TEST_F(MuiCommsSocketTest, AnswersEachLineInOrderWhateverPiecesItComesIn) {
  link_ = std::make_unique<MuiComms>(path_.c_str());
  // Opens the socket without asking the test-features gate, unlike enable().
  link_->setEnabled(true);
  ASSERT_TRUE(link_->enabled());
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // Only the owner may read or write the socket file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string script = "version\nfrobnicate\nsettext login.body.user bob\nstate 999\n";
  const std::string want = "2\n\n0\n\n1\n\n0\n\n";
  // Whole, then split after every byte.
  for (size_t cut : {size_t(0), size_t(1), size_t(8), size_t(20)}) {
    SCOPED_TRACE(cut);
    Client c(path_);
    ASSERT_TRUE(c.connected());
    if (cut == 0) {
      c.send(script);
    } else {
      for (size_t i = 0; i < script.size(); i += cut) {
        c.send(script.substr(i, cut));
        // Lets the link read this piece before the next is sent; otherwise the pieces could pile
        // up and arrive as one.
        g_main_context_iteration(nullptr, FALSE);
      }
    }
    EXPECT_EQ(c.read(4), want);
    EXPECT_STREQ(user_->text(), "bob");
  }
  // No dialog at all: an empty line, then the answer's end.
  dlg_.reset();
  other_.reset();
  Client c(path_);
  c.send("dialogs\n");
  EXPECT_EQ(c.read(1), "\n\n");
}

TEST_F(MuiCommsSocketTest, AnAnswerNeverHoldsAnEmptyLine) {
  link_ = std::make_unique<MuiComms>(path_.c_str());
  link_->setEnabled(true);
  user_->setText("");
  Client c(path_);
  // The static's label holds a line feed, escaped; an empty value of an edit
  // ends a line without making an empty one.
  c.send("state login.body.title\nversion\n");
  const std::string got = c.read(2);
  const size_t end = got.find("\n\n");
  ASSERT_NE(end, std::string::npos);
  // The first empty line found must be the end of the first answer, so just the second answer may
  // follow. An empty line inside the state would be found earlier and leave a longer rest.
  EXPECT_EQ(got.substr(end), "\n\n2\n\n") << got;
}

TEST_F(MuiCommsSocketTest, ClosedGateMeansNoSocket) {
  link_ = std::make_unique<MuiComms>(path_.c_str());
  // The tests run without the key.
  link_->enable();
  EXPECT_FALSE(link_->enabled());
  struct stat st {};
  // No file may be left at the path, not even an unused one.
  EXPECT_NE(::stat(path_.c_str(), &st), 0);
}

TEST_F(MuiCommsSocketTest, AFolderOpenToOthersOrALinkIsRefused) {
  // Mode 0755 lets other users into the folder, which is enough for the link to stay closed.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  link_ = std::make_unique<MuiComms>(path_.c_str());
  link_->setEnabled(true);
  EXPECT_FALSE(link_->enabled());
  link_.reset();
  // Private again, so in the next attempt the symbolic link is the sole reason for a refusal.
  ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
  const std::string viaLink = dir_ + "-link";
  ASSERT_EQ(::symlink(dir_.c_str(), viaLink.c_str()), 0);
  link_ = std::make_unique<MuiComms>((viaLink + "/prog.MuiComms").c_str());
  link_->setEnabled(true);
  EXPECT_FALSE(link_->enabled());
  ::unlink(viaLink.c_str());
}

TEST_F(MuiCommsSocketTest, APeerOfAnotherUserIsClosedUnanswered) {
  // Changing to another user, as the child does below, needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a part of itself as nobody";
  link_ = std::make_unique<MuiComms>(path_.c_str());
  link_->setEnabled(true);
  // Let nobody reach the socket, so that only the check of its user stops it.
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  // Both modes are loosened after setEnabled, because the link does not open in a folder that
  // others can enter.
  ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
  // The child plays the other user while the parent keeps serving the link. It leaves through
  // _exit, so it does not run the fixture's teardown or the exit handlers.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user is changed, the process has no right to change its
    // groups. Exit codes tell the steps apart: 2 for this one, 3 for connecting, 4 for an
    // unexpected write error and 5 for an answer received.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) _exit(2);
    ::signal(SIGPIPE, SIG_IGN);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The structure is zeroed and the copy stops one byte short, so the path stays terminated.
    std::strncpy(sa.sun_path, path_.c_str(), sizeof sa.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) _exit(3);
    // Closed before or after it could write: either way unanswered.
    if (::write(fd, "version\n", 8) != 8) _exit(errno == EPIPE || errno == ECONNRESET ? 0 : 4);
    char buf[16];
    // The link closes without a word (a reset, as the line went unread).
    _exit(::read(fd, buf, sizeof buf) <= 0 ? 0 : 5);
  }
  int status = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits without blocking, since the link can close the connection only while this thread turns
  // the loop.
  while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // If the time runs out, status is still -1, which does not count as a normal exit, so the test
  // fails here.
  ASSERT_TRUE(WIFEXITED(status)) << "the other user's peer did not end";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The refused connection must not stay in the link's list either.
  EXPECT_EQ(link_->connectionCount(), 0u);
}

}  // namespace
