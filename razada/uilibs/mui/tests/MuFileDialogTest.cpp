// The file dialog's runs, answers and the check of a save run's target,
// on the scripted (headless) file dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "loc/Localize.h"
#include "mui/MuFileDialog.h"
#include "mui/Mui.h"

using namespace mui;

namespace {

struct Owner : MuFileDialog::Callback {
  std::vector<std::string> got;  // "(null)" for a cancel, "error: ..." for an error
  void fileChosen(const char* path) override { got.emplace_back(path ? path : "(null)"); }
  void fileDialogError(const char* message) override {
    got.push_back(std::string("error: ") + message);
  }
};

std::unique_ptr<MuFileDialogHeadless> make(Owner& owner) {
  installHeadlessFactories();
  std::unique_ptr<MuFileDialog> d = MuFileDialog::create(&owner, nullptr, nullptr);
  return std::unique_ptr<MuFileDialogHeadless>(static_cast<MuFileDialogHeadless*>(d.release()));
}

// Runs f in a child process as nobody when this process is root (who may
// write anywhere), else in this process; f answers 0 when all went well.
int asUnprivileged(const std::function<int()>& f) {
  if (geteuid() != 0) return f();
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    _exit(f());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 91;
  return WEXITSTATUS(status);
}

}  // namespace

TEST(MuFileDialog, RunsChooseTheirPanelAndOptions) {
  Owner owner;
  auto d = make(owner);
  struct Case {
    bool save, forFile;
    bool savePanel;
    uint32_t options;
  } cases[] = {
      {true, true, true, MuFileDialog::kCreateDirs | MuFileDialog::kChooseFiles},
      {true, false, false, MuFileDialog::kCreateDirs | MuFileDialog::kChooseDirs},
      {false, true, false, MuFileDialog::kChooseFiles},
      {false, false, false, MuFileDialog::kChooseDirs},
  };
  for (const Case& c : cases) {
    if (c.save)
      d->saveFile("Save", "/tmp/x.txt", "txt", "Text", c.forFile);
    else
      d->openFile("Open", "/tmp", nullptr, nullptr, c.forFile);
    EXPECT_TRUE(d->showing());
    EXPECT_EQ(d->lastRun().savePanel, c.savePanel);
    EXPECT_EQ(d->lastRun().options, c.options);
  }
  EXPECT_EQ(d->lastRun().title, "Open");
  EXPECT_EQ(d->runs(), 4);
  // Runs that a later run replaced were never answered.
  EXPECT_TRUE(owner.got.empty());
}

TEST(MuFileDialog, EachRunIsAnsweredOnceAndACancelIsNull) {
  Owner owner;
  auto d = make(owner);
  d->openFile("Open", nullptr, nullptr, nullptr, true);
  EXPECT_TRUE(d->answer("/etc/hostname"));
  EXPECT_FALSE(d->answer("/etc/passwd"));  // over
  d->saveFile("Save", nullptr, nullptr, nullptr, true);
  EXPECT_TRUE(d->answer(nullptr));
  std::vector<std::string> expected = {"/etc/hostname", "(null)"};
  EXPECT_EQ(owner.got, expected);
}

TEST(MuFileDialog, ASaveRunIntoAPlaceThatCannotBeWrittenEndsInAnError) {
  loc::Localize::instance().reload();
  char scratch[] = "/tmp/mufiledlgXXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  // Readable and enterable by everyone, writable by its owner only.
  std::string locked = std::string(scratch) + "/locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  ASSERT_EQ(chmod(scratch, 0755), 0);
  if (geteuid() != 0) ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  // A place of its own that the unprivileged run may write: a fixed name in
  // /tmp may already be another user's.
  const std::string writable = std::string(scratch) + "/open";
  ASSERT_EQ(mkdir(writable.c_str(), 0777), 0);
  ASSERT_EQ(chmod(writable.c_str(), 0777), 0);
  Owner owner;
  auto d = make(owner);
  int failed = asUnprivileged([&]() -> int {
    std::string fine = writable + "/new.txt";
    std::string inside = locked + "/new.txt";
    d->saveFile("Save", nullptr, nullptr, nullptr, true);
    d->answer(fine.c_str());
    d->saveFile("Save", nullptr, nullptr, nullptr, true);
    d->answer(inside.c_str());
    d->saveFile("Save", nullptr, nullptr, nullptr, false);
    d->answer(locked.c_str());
    // Opening from there is fine.
    d->openFile("Open", nullptr, nullptr, nullptr, false);
    d->answer(locked.c_str());
    if (owner.got.size() != 4) return 1;
    if (owner.got[0] != fine) return 2;
    if (owner.got[1].rfind("error: ", 0) != 0 || owner.got[1].find(locked) == std::string::npos)
      return 3;
    if (owner.got[2].rfind("error: ", 0) != 0) return 4;
    if (owner.got[3] != locked) return 5;
    return 0;
  });
  EXPECT_EQ(failed, 0) << "1 answers, 2 a writable place, 3 and 4 the unwritable ones, 5 an "
                          "open run; 90 and 91 the child";
  chmod(locked.c_str(), 0755);
  unlink((writable + "/new.txt").c_str());
  rmdir(writable.c_str());
  rmdir(locked.c_str());
  rmdir(scratch);
}
