/*
 * Builds a complete CUPS installation in a scratch folder, starts cupsd on it and runs the command
 * line tools against it. The constructor goes from folders and programs to configuration, compiled
 * printer descriptions and finally the daemon, and ready_ turns true only if the last step
 * succeeds. Tools started by run() inherit this process's environment, which is how they find the
 * private socket. The suite class shares one such system between its tests, and waitForSize() lets
 * a test wait for printed output.
 */
#include "PrivateCups.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace printtest {

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is written and closed before its mode is set. Setting the
// mode explicitly keeps the result independent of the umask.
void writeFile(const std::string& path, const std::string& text, fs::perms mode) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

// Two models with the same media; only their default differs. Documents
// pass through the copying filter unchanged.
const char* kDriver = R"(#include <font.defs>
#include <media.defs>
Manufacturer "Tolmar Test"
Version 1.0
Filter application/pdf 0 qtmtest-copy
Filter application/postscript 0 qtmtest-copy
Filter application/vnd.cups-postscript 0 qtmtest-copy
{
  ModelName "A4 Test"
  PCFileName "a4test.ppd"
  *MediaSize A4
  MediaSize Letter
}
{
  ModelName "Letter Test"
  PCFileName "lettertest.ppd"
  MediaSize A4
  *MediaSize Letter
}
)";

// The models of remote printing's queues, one a format.
const char* kFormatDriver = R"(#include <font.defs>
#include <media.defs>
Manufacturer "Tolmar Test"
Version 1.0
*MediaSize A4
{
  ModelName "Raster Test"
  PCFileName "qtmZRLE.ppd"
  ColorDevice Yes
  *ColorModel RGB RGB Chunky 0
  *Resolution - 8 0 0 0 "100dpi"
  Filter application/vnd.cups-raster 0 -
}
{
  ModelName "PostScript Test"
  PCFileName "qtmPS.ppd"
  Filter application/vnd.cups-postscript 0 -
}
{
  ModelName "PDF Test"
  PCFileName "qtmPDF.ppd"
  Filter application/pdf 0 -
}
)";

// Copies the document to the device, records its type, options and title in
// "<device file>.job" and appends it to "<device file>.all".
const char* kCopyFilter = R"(#!/bin/sh
out="${DEVICE_URI#file://}"
printf '%s\n%s\n%s\n' "$CONTENT_TYPE" "$5" "$3" > "$out.job"
if [ -n "$6" ]; then exec tee -a "$out.all" < "$6"; fi
exec tee -a "$out.all"
)";

// Enough of a back end for the scheduler to accept "qtm:/" devices.
const char* kQtmBackend = R"(#!/bin/sh
[ $# -eq 0 ] && exit 0
cat > /dev/null
)";

}  // namespace

PrivateCups::PrivateCups() : PrivateCups(Options()) {}

// Members are initialised in the order the class declares them, which matters here: dir_ needs
// scratch_, and socket_ and the environment values need dir_. A failed ppdc run returns early and
// leaves ready_ false, whereas the filesystem calls without an error code throw.
PrivateCups::PrivateCups(const Options& options)
    : dir_(scratch_.path()),
      socket_(dir_ + "/run/cups.sock"),
      server_("CUPS_SERVER", socket_.c_str()),
      serverRoot_("CUPS_SERVERROOT", (dir_ + "/etc").c_str()),
      home_("HOME", dir_.c_str()) {
  // The scheduler's helpers run as another user: the folders must be open to it.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  for (const char* sub : {"etc", "spool", "tmp", "cache", "run", "log", "ppd", "lib/backend",
                          "lib/filter", "lib/daemon", "out"})
    fs::create_directories(dir_ + "/" + sub);
  // The copying filter creates its ".job" and ".all" files here under the scheduler's other user,
  // so that user needs write access.
  fs::permissions(dir_ + "/out", fs::perms::all);
  // ServerBin points into the scratch folder, so cupsd looks for its helper program there as well.
  fs::create_symlink("/usr/lib/cups/daemon/cups-exec", dir_ + "/lib/daemon/cups-exec");
  const fs::perms program = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
  writeFile(dir_ + "/lib/filter/qtmtest-copy", kCopyFilter, program);
  if (options.backend.empty()) {
    writeFile(dir_ + "/lib/backend/qtm", kQtmBackend, program);
  } else {
    fs::copy_file(options.backend, dir_ + "/lib/backend/qtm");
    fs::permissions(dir_ + "/lib/backend/qtm", fs::perms::owner_all);
  }
  if (options.systemFilters) {
    // The system's filters run as the scheduler's user and make temporary files.
    fs::permissions(dir_ + "/tmp", fs::perms::all | fs::perms::sticky_bit);
    // With an error code, a missing system filter folder gives an empty loop, and a name already
    // present, such as qtmtest-copy, is kept; neither throws.
    std::error_code ec;
    for (const auto& f : fs::directory_iterator("/usr/lib/cups/filter", ec))
      fs::create_symlink(f.path(), dir_ + "/lib/filter/" + f.path().filename().string(), ec);
  }
  std::string setEnv;
  for (const auto& [name, value] : options.env) setEnv += "SetEnv " + name + " " + value + "\n";
  const fs::perms text = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::others_read;
  writeFile(dir_ + "/etc/cupsd.conf",
            "Listen " + socket_ + "\n" + setEnv +
                (options.systemFilters ? "LogLevel debug\n" : "LogLevel info\n") +
                "Browsing Off\nWebInterface No\nDefaultAuthType None\n"
                "PreserveJobHistory Yes\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n",
            text);
  writeFile(dir_ + "/etc/cups-files.conf",
            "FileDevice Yes\nServerRoot " + dir_ + "/etc\nRequestRoot " + dir_ +
                "/spool\nTempDir " + dir_ + "/tmp\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ +
                "/run\nServerBin " + dir_ + "/lib\nDataDir /usr/share/cups\nAccessLog " + dir_ +
                "/log/access_log\nErrorLog " + dir_ + "/log/error_log\nPageLog " + dir_ +
                "/log/page_log\nSystemGroup root\n",
            text);
  writeFile(dir_ + "/test.drv", kDriver, text);
  // ppdc names its output after each model's PCFileName, so those names must agree with the paths
  // a4Ppd(), letterPpd() and formatPpd() return.
  if (run({"ppdc", "-d", dir_ + "/ppd", dir_ + "/test.drv"}) != 0) return;
  writeFile(dir_ + "/formats.drv", kFormatDriver, text);
  if (run({"ppdc", "-d", dir_ + "/ppd", dir_ + "/formats.drv"}) != 0) return;
  // The library keeps the server it first used, and a connection to it: an
  // earlier private print system of the same process must be forgotten.
  cupsSetServer(nullptr);
  daemon_.start(
      {"cupsd", "-f", "-c", dir_ + "/etc/cupsd.conf", "-s", dir_ + "/etc/cups-files.conf"});
  // The socket must appear first, and then a real client has to get through it with exit status 0.
  ready_ = daemon_.waitForPath(socket_) && run({"lpstat", "-r"}) == 0;
}

PrivateCups::~PrivateCups() {
  // The scheduler has to stop while its folder and the environment members still exist; they are
  // destroyed after this body. Resetting the server then keeps the library from holding on to a
  // socket that is gone.
  daemon_.stop();
  cupsSetServer(nullptr);
}

// Returns the program's exit status, or -1 if it could not be spawned or waited for or was ended
// by a signal. It blocks until the program ends, with no time limit.
int PrivateCups::run(const std::vector<std::string>& argv) const {
  std::vector<char*> args;
  // The pointers refer to the caller's strings, which outlive the spawn; the cast only meets the
  // parameter type.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Their chatter goes to the scheduler's folder, not the test's output.
  const std::string log = dir_ + "/log/tools.log";
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Output and errors are opened separately on one file, so both need O_APPEND or they would
  // overwrite each other.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// setpriv changes the ids and then replaces itself with the command, so the status is the
// command's own. A failure to switch is nonzero too, so a test expecting a refusal should also
// show that a permitted user succeeds.
int PrivateCups::runAs(uid_t uid, gid_t gid, const std::vector<std::string>& argv) const {
  std::vector<std::string> as = {"setpriv", "--reuid=" + std::to_string(uid),
                                 "--regid=" + std::to_string(gid), "--clear-groups"};
  as.insert(as.end(), argv.begin(), argv.end());
  return run(as);
}

bool PrivateCups::addFileQueue(const std::string& queue, const std::string& ppd,
                               const std::string& description) {
  // The position of -E matters to lpadmin: after -p it enables the queue and accepts jobs, before
  // it it asks for encryption.
  return run({"lpadmin", "-p", queue, "-E", "-v", "file://" + deviceFile(queue), "-P", ppd, "-D",
              description}) == 0;
}

std::string PrivateCups::logTail() const {
  std::string log =
      io::test::readFile(dir_ + "/log/error_log") + io::test::readFile(dir_ + "/log/tools.log");
  // The tools' log comes last and so has priority in the cut: of 5000 bytes in total, the first
  // 1000 are dropped.
  return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
}

PrivateCups* PrintSystemTest::cups_ = nullptr;
bool PrintSystemTest::queues_ = false;

// Failures are only remembered here; SetUp() reports them in each test, together with the log. The
// default is set last because A4Desk must exist by then.
void PrintSystemTest::SetUpTestSuite() {
  cups_ = new PrivateCups;
  if (!cups_->ready()) return;
  queues_ = cups_->addFileQueue("A4Desk", cups_->a4Ppd(), "Front desk") &&
            cups_->addFileQueue("LetterDesk", cups_->letterPpd(), "Back office") &&
            cups_->run({"lpadmin", "-d", "A4Desk"}) == 0;
}

void PrintSystemTest::TearDownTestSuite() {
  delete cups_;
  cups_ = nullptr;
}

void PrintSystemTest::SetUp() {
  ASSERT_TRUE(cups_->ready()) << "the private cupsd did not start:\n" << cups_->logTail();
  ASSERT_TRUE(queues_) << "lpadmin could not make the test queues:\n" << cups_->logTail();
}

// A file that does not exist yet is simply waited for. The size is a lower bound, which suits
// files that grow: for two jobs of 500 bytes in an ".all" file, wait for 1000.
bool waitForSize(const std::string& path, size_t size) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (fs::exists(path, ec) && fs::file_size(path, ec) >= size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace printtest
