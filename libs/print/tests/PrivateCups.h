#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestDaemon.h"

namespace printtest {

// A print system of the test's own: cupsd in the foreground with its
// configuration, state and programs in a scratch folder, listening on a Unix
// socket only, with file: devices allowed. The process's client library is
// pointed at it (CUPS_SERVER, and a server root and HOME of its own so that
// no lpoptions of the machine or the user count). Queues print through a
// filter that copies the document unchanged to the device file and records
// the document type and options beside it; the back end "qtm" exists for
// "qtm:/" device URIs.
class PrivateCups {
 public:
  // For remote printing's end-to-end runs: the built back end in place of
  // the stand-in (root's, 0700, so the scheduler runs it as root), the
  // system's filters beside the copying one, and variables for the
  // filters' and back ends' environment (SetEnv).
  struct Options {
    std::string backend;
    bool systemFilters = false;
    std::vector<std::pair<std::string, std::string>> env;
  };
  PrivateCups();
  explicit PrivateCups(const Options& options);
  ~PrivateCups();
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  bool ready() const { return ready_; }
  const std::string& dir() const { return dir_; }
  // The scheduler's only address (a client.conf's ServerName).
  const std::string& socketPath() const { return socket_; }
  // Compiled printer descriptions with A4 or Letter as their default media.
  std::string a4Ppd() const { return dir_ + "/ppd/a4test.ppd"; }
  std::string letterPpd() const { return dir_ + "/ppd/lettertest.ppd"; }
  // Remote printing's models: RGB raster at 100 dpi for "ZRLE", PostScript
  // for "PS", PDF for "PDF", each taken by the back end unchanged.
  std::string formatPpd(const std::string& format) const {
    return dir_ + "/ppd/qtm" + format + ".ppd";
  }
  // The device file of a queue made by addFileQueue, and the record of the
  // last job's document type and options.
  std::string deviceFile(const std::string& queue) const { return dir_ + "/out/" + queue; }
  std::string jobRecord(const std::string& queue) const { return deviceFile(queue) + ".job"; }
  // Every document the queue printed, one after the other.
  std::string allJobs(const std::string& queue) const { return deviceFile(queue) + ".all"; }

  // lpadmin and its friends against this server; the exit status.
  int run(const std::vector<std::string>& argv) const;
  // The same as another user (uid and gid, no other groups), as that user
  // would print: lp sends that user's name.
  int runAs(uid_t uid, gid_t gid, const std::vector<std::string>& argv) const;
  // A queue printing to a file, enabled and accepting jobs.
  bool addFileQueue(const std::string& queue, const std::string& ppd,
                    const std::string& description);
  // The end of the scheduler's log, for failure messages.
  std::string logTail() const;

 private:
  plattest::ScratchDir scratch_;
  std::string dir_;
  std::string socket_;
  io::test::TestDaemon daemon_;
  io::test::ScopedEnv server_;
  io::test::ScopedEnv serverRoot_;
  io::test::ScopedEnv home_;
  io::test::ScopedEnv lpdest_{"LPDEST", nullptr};
  io::test::ScopedEnv printer_{"PRINTER", nullptr};
  bool ready_ = false;
};

// A suite on one print system, made for the suite: file queues "A4Desk"
// ("Front desk", the default) and "LetterDesk" ("Back office").
class PrintSystemTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // Fails the test when the print system or its queues are missing.
  void SetUp() override;

  static PrivateCups* cups_;
  static bool queues_;
};

// Waits (30 s at most) until the file holds `size` bytes or more.
bool waitForSize(const std::string& path, size_t size);

}  // namespace printtest
