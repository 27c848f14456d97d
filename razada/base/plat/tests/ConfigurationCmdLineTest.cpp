/*
 * Drives the command line side of plat::Configuration and checks both its effects and its printed
 * texts. Each case builds its own configuration, turns strings into an argument list with Args and
 * runs it through leftOver, which returns what parseArgs did not consume, or badArgMessage, which
 * turns the exception from parseCommandLine into text. Help callbacks are recorded in the shared
 * gHelp, so a test must reset it before it counts calls. The usage tests print to a scratch file
 * or through a redirected stdout and compare the result line by line with English texts, which is
 * why the fixture fixes the language first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "loc/Locales.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/LogDest.h"
#include "plat/LogDestFile.h"

namespace {

// The texts in English, whatever the machine's settings.
class EnglishTexts : public ::testing::Test {
 protected:
  // gtest runs this once for each suite built on the fixture, not once per test. The language is
  // chosen before init, so the texts are loaded for en_US and the literal messages expected below
  // can match.
  static void SetUpTestSuite() {
    loc::localeParam().setParam("en_US", plat::kPriorityPreference);
    loc::Localize::instance().init({});
  }
  // The value is taken away before the reload; the other way round the texts would be loaded for
  // en_US once more and stay English for later suites in the process.
  static void TearDownTestSuite() {
    loc::localeParam().unset(plat::kPriorityPreference);
    loc::Localize::instance().reload();
  }
};
class CommandLineArgs : public EnglishTexts {};
class CommandLineUsage : public EnglishTexts {};

using plat::Configuration;

// A configuration of its own, so the global parameters stay untouched.
struct Params {
  // Must stay the first member: the parameters are given its address while they are constructed,
  // and members are destroyed in reverse order, so they go before the configuration they belong
  // to.
  Configuration config{"Test"};
  plat::BoolParameter flag{"Flag", "A switch.", false, false, &config};
  plat::StringParameter name{"Name", "A text.", "", false, &config};
  // The default is 5 rather than 0, so a refused value that leaves the parameter alone can be told
  // from one that was read as zero.
  plat::IntParameter num{"Num", "A number.", 5, false, &config};
  // The only one here with kPathFlag, which is what the set-uid test depends on.
  plat::StringParameter dir{"Dir", "A folder.", "", false, &config, plat::kPathFlag};
};

struct HelpCall {
  int mode = -1;
  Configuration* config = nullptr;
  int calls = 0;
};
HelpCall gHelp;

// Comes back to the parser instead of ending the process, which lets the tests see what parsing
// does after help was asked for.
void recordHelp(int mode, Configuration* config) {
  gHelp.mode = mode;
  gHelp.config = config;
  ++gHelp.calls;
}

// The arguments as a null-terminated list.
struct Args {
  // The pointers refer to the strings held in texts, so they are taken only after the vector has
  // reached its final place. The object has to outlive each cursor into list(); a temporary lasts
  // just to the end of the full expression it stands in.
  explicit Args(std::vector<std::string> a) : texts(std::move(a)) {
    for (const std::string& t : texts) ptrs.push_back(t.c_str());
    ptrs.push_back(nullptr);
  }
  const char* const* list() const { return ptrs.data(); }
  std::vector<std::string> texts;
  std::vector<const char*> ptrs;
};

// What is left after parseArgs, from the cursor on.
std::vector<std::string> leftOver(Configuration& c, const Args& args, bool* result = nullptr,
                                  Configuration::HelpCallback help = nullptr) {
  // parseArgs advances this cursor itself, so the loop below starts at the first argument it did
  // not use. With {"-num", "7", "x"} it stops on "x" and the result is {"x"}.
  const char* const* cursor = args.list();
  bool r = c.parseArgs(cursor, help);
  if (result) *result = r;
  std::vector<std::string> out;
  for (; *cursor; ++cursor) out.emplace_back(*cursor);
  return out;
}

// The message is copied into a string while the exception still exists. If nothing is thrown, the
// fallback text matches no expected message, so the comparison fails instead of passing unnoticed.
std::string badArgMessage(Configuration& c, const Args& args, Configuration::HelpCallback help,
                          std::string* type = nullptr) {
  try {
    c.parseCommandLine(args.list(), help);
  } catch (plat::Exception& e) {
    if (type) *type = e.type();
    return e.msg();
  }
  return "<no exception>";
}

// Redirects descriptor 1 itself, so output is caught however it reaches stdout. The destructor
// body runs before the members are destroyed, so stdout is back in place before the scratch folder
// goes away.
class StdoutCapture {
  plattest::ScratchDir dir_;
  std::string path_;

 public:
  StdoutCapture() : path_(dir_ / "out") {
    // Text still buffered from earlier output would otherwise be flushed into the capture file.
    std::fflush(stdout);
    saved_ = dup(1);
    FILE* f = std::fopen(path_.c_str(), "w");
    // After dup2, descriptor 1 refers to the open file on its own, so closing f does not end the
    // redirection.
    dup2(fileno(f), 1);
    std::fclose(f);
  }
  ~StdoutCapture() { restore(); }
  std::string text() {
    // Restoring flushes stdout while it still points at the file; read any earlier, the file could
    // lack the buffered end of the output.
    restore();
    return plattest::readFile(path_);
  }

 private:
  void restore() {
    // Both text() and the destructor come here; a negative saved_ marks that the work is done, so
    // the second call does nothing.
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
};

TEST_F(CommandLineArgs, EachFormSetsItsParameterAsAPreference) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
    const char* value;
    std::vector<std::string> left;
  };
  // A switch never takes the next argument: "-Flag" "0" turns it on and leaves "0". A text or
  // number does take it, but only after a single dash. "-Num=bad" is refused and left over whole.
  // A "-psn_0_" argument is skipped where an option could stand, but after "-Num" it is tried as
  // the number, fails, and the cursor stays on "-Num".
  const Case cases[] = {
      {{"-Flag", "0"}, "Flag", "1", {"0"}},
      {{"--flag=0"}, "Flag", "0", {}},
      {{"-Name", "value"}, "Name", "value", {}},
      {{"-Name=value"}, "Name", "value", {}},
      {{"--Name=value"}, "Name", "value", {}},
      {{"Name=value"}, "Name", "value", {}},
      {{"--Name", "value"}, "Name", "", {"--Name", "value"}},
      {{"Name", "value"}, "Name", "", {"Name", "value"}},
      {{"-num", "7", "x"}, "Num", "7", {"x"}},
      {{"-Num=bad"}, "Num", "5", {"-Num=bad"}},
      {{"-psn_0_1234", "-Num", "-psn_0_1", "8"}, "Num", "5", {"-Num", "-psn_0_1", "8"}},
      {{"-psn_0_1234", "-Num=9", "-psn_0_1"}, "Num", "9", {}},
  };
  for (const Case& c : cases) {
    Params p;
    Args args(c.args);
    EXPECT_EQ(leftOver(p.config, args), c.left) << args.texts[0];
    plat::ConfigParameter* param = p.config.get(c.name);
    EXPECT_STREQ(param->getValueStr().c_str(), c.value) << args.texts[0];
    // Rows whose expected value equals the one held at priority 0 skip the priority check, since
    // most of them set nothing. "--flag=0" falls in this group too, because its value equals the
    // default.
    if (std::string(c.value) != param->getValueStrAt(0).c_str()) {
      EXPECT_EQ(param->getPriority(), plat::kPriorityPreference) << args.texts[0];
    }
  }
}

TEST_F(CommandLineArgs, ConsumeArgMovesTheCursorOverAValue) {
  Params p;
  Args args({"-Name", "v", "-Flag", "junk"});
  const char* const* cursor = args.list();
  ASSERT_TRUE(p.config.consumeArg(cursor));
  EXPECT_STREQ(*cursor, "v") << "the cursor stands on the last argument used";
  ++cursor;
  ASSERT_TRUE(p.config.consumeArg(cursor));
  EXPECT_STREQ(*cursor, "-Flag");
  ++cursor;
  EXPECT_FALSE(p.config.consumeArg(cursor));
  EXPECT_STREQ(*cursor, "junk");
  // Four texts take the positions 0 to 3, so this is the closing null pointer; consumeArg has to
  // refuse it without reading on.
  const char* const* end = args.list() + 4;
  EXPECT_FALSE(p.config.consumeArg(end));
}

TEST_F(CommandLineArgs, HelpArgumentsChooseTheMode) {
  struct Case {
    std::vector<std::string> args;
    int mode;
  };
  // The word after the help argument picks the mode in any letter case, and an unknown word such
  // as "other" gives plain usage. In the last row "-Num 3" is consumed first, so help need not be
  // the first argument.
  const Case cases[] = {
      {{"-HELP", "ALL"}, Configuration::kHelpAll},
      {{"/?", "xml"}, Configuration::kHelpXml},
      {{"-h", "other"}, Configuration::kHelpUsage},
      {{"--help"}, Configuration::kHelpUsage},
      {{"-Num", "3", "-Help", "Xml"}, Configuration::kHelpXml},
  };
  for (const Case& c : cases) {
    Params p;
    gHelp = HelpCall();
    Args args(c.args);
    // Starts as true so that the false checked below can only come from parseArgs.
    bool result = true;
    std::vector<std::string> left = leftOver(p.config, args, &result, recordHelp);
    EXPECT_FALSE(result);
    EXPECT_EQ(gHelp.calls, 1);
    EXPECT_EQ(gHelp.mode, c.mode) << args.texts[0];
    EXPECT_EQ(gHelp.config, &p.config);
    // The cursor stays on the help argument after the callback returns. The assertion is fatal
    // because left[0] is read next.
    ASSERT_FALSE(left.empty());
    EXPECT_TRUE(Configuration::isHelpArg(left[0].c_str()));
  }
  EXPECT_FALSE(Configuration::isHelpArg("-helpme"));
  EXPECT_FALSE(Configuration::isHelpArg(nullptr));
}

// Help is special only when there is a callback to serve it; otherwise parseArgs returns true and
// leaves both words for the caller.
TEST_F(CommandLineArgs, WithoutACallbackAHelpArgumentIsJustLeftOver) {
  Params p;
  Args args({"-help", "all"});
  bool result = false;
  EXPECT_EQ(leftOver(p.config, args, &result), (std::vector<std::string>{"-help", "all"}));
  EXPECT_TRUE(result);
}

TEST_F(CommandLineArgs, AnArgumentLeftOverIsReported) {
  Params p;
  std::string type;
  EXPECT_EQ(badArgMessage(p.config, Args({"-Foo"}), recordHelp, &type),
            "Bad argument '-Foo'.  Run with -help for usage.");
  EXPECT_EQ(type, "BadCmdLineArg");
  // The hint about -help depends on the callback: without one the message ends after the quoted
  // argument.
  EXPECT_EQ(badArgMessage(p.config, Args({"-Foo"}), nullptr), "Bad argument '-Foo'.");
  {
    // A secret's refused value stays out of the message, whichever way it is written.
    Params q;
    // The value tried below is not hexadecimal, so the parameter refuses it and the argument gets
    // reported.
    plat::BinaryParameter key("Key", "A secret.", 0, nullptr, false, &q.config, plat::kSecretFlag);
    for (const char* arg : {"Key=not-hex-s3cret", "-Key=not-hex-s3cret", "--key=not-hex-s3cret"}) {
      const std::string msg = badArgMessage(q.config, Args({arg}), nullptr);
      EXPECT_EQ(msg.find("s3cret"), std::string::npos) << msg;
      // "ey='" fits both "Key='" and "key='": the name is still shown as typed, with the quote
      // closing right after the equals sign.
      EXPECT_NE(msg.find("ey='"), std::string::npos) << msg;
    }
    EXPECT_EQ(badArgMessage(q.config, Args({"Num=x"}), nullptr), "Bad argument 'Num=x'.");
  }

  // Arguments are handled strictly from left to right: "-Num=1" is applied, "x" stops the parse,
  // and "-help" is not reached.
  gHelp = HelpCall();
  EXPECT_EQ(badArgMessage(p.config, Args({"-Num=1", "x", "-help"}), recordHelp),
            "Bad argument 'x'.  Run with -help for usage.");
  EXPECT_EQ(gHelp.calls, 0) << "help behind a bad argument is never seen";
  EXPECT_EQ(p.num.getInt(), 1) << "settings before the bad argument stay";

  // A help callback that returns has its help argument reported.
  EXPECT_EQ(badArgMessage(p.config, Args({"-h"}), recordHelp),
            "Bad argument '-h'.  Run with -help for usage.");
  EXPECT_EQ(gHelp.calls, 1);
}

TEST_F(CommandLineArgs, AVeryLongArgumentIsCutToTheExceptionSize) {
  Params p;
  std::string arg = "-" + std::string(400, 'x');
  std::string msg = badArgMessage(p.config, Args({arg}), recordHelp);
  // One character of the message buffer goes to the terminating null, so a cut message is exactly
  // kMsgSize - 1 long.
  EXPECT_EQ(msg.size(), static_cast<size_t>(plat::Exception::kMsgSize - 1));
  EXPECT_EQ(msg.rfind("Bad argument '-xxx", 0), 0u);
}

TEST_F(CommandLineArgs, ParameterErrorsPassThrough) {
  Params p;
  // The byte 0xff never occurs in valid UTF-8. Only the exception type is checked here, not its
  // message.
  EXPECT_THROW(p.config.parseCommandLine(Args({"-Name=\xff"}).list(), nullptr), plat::Exception);
}

TEST_F(CommandLineArgs, TheCallerOfASetUidProgramMayNotChoosePaths) {
  // Pretends a set-uid state and a real user id for one block. The destructor puts both back to
  // -1, so the next block and later tests do not inherit them.
  struct SetUid {
    SetUid(int setUid, long uid) {
      plat::detail::setSetUidForTest(setUid);
      plat::detail::setRealUidForTest(uid);
    }
    ~SetUid() {
      plat::detail::setSetUidForTest(-1);
      plat::detail::setRealUidForTest(-1);
    }
  };
  Params p;
  // A second name for Dir, to show that the refusal also holds when the parameter is reached
  // through an alias.
  plat::ParameterAlias alias("Folder", &p.dir, &p.config);
  {
    SetUid s(1, 1000);
    // Name and value are separate arguments here, so only '-Dir' is quoted; in the forms with an
    // equals sign the path is part of the reported argument.
    EXPECT_EQ(badArgMessage(p.config, Args({"-Dir", "/x"}), nullptr), "Bad argument '-Dir'.");
    EXPECT_EQ(badArgMessage(p.config, Args({"Dir=/x"}), nullptr), "Bad argument 'Dir=/x'.");
    EXPECT_EQ(badArgMessage(p.config, Args({"--folder=/x"}), nullptr),
              "Bad argument '--folder=/x'.");
    EXPECT_STREQ(p.dir.get(), "");
    // Other parameters are still the caller's to set.
    p.config.parseCommandLine(Args({"-Name", "n"}).list(), nullptr);
    EXPECT_STREQ(p.name.get(), "n");
  }
  {
    // Real user id 0 means that root itself started the program, so the path is accepted even
    // though the program is set-uid.
    SetUid s(1, 0);
    p.config.parseCommandLine(Args({"-Dir", "/root-chose"}).list(), nullptr);
    EXPECT_STREQ(p.dir.get(), "/root-chose");
  }
  {
    SetUid s(0, 1000);
    p.config.parseCommandLine(Args({"-Folder=/plain"}).list(), nullptr);
    EXPECT_STREQ(p.dir.get(), "/plain");
  }
}

// Parameters for the listing: names beginning "_" never show, advanced ones
// only with all.
struct ListParams {
  Configuration config{"Viewer"};
  Configuration child{"Child"};
  plat::BoolParameter shared{"Shared", "Share the desktop with other viewers.", true, false,
                             &config};
  plat::StringParameter server{
      "ServerName",
      "The name of the computer to connect to, with an optional port number after a colon.", "",
      false, &config};
  plat::IntParameter quality{"quality", "How much the picture may be compressed.", 6, false,
                             &config};
  // The text starts in column 19 and is 51 characters long, so it ends at 70. A space and
  // "(default=)" would add 11 and reach 81, over the limit of 79, so that part moves to the next
  // line.
  plat::StringParameter exactFit{"ExactFit", "Word wrap puts the value part on a line of its own.",
                                 "", false, &config};
  plat::IntParameter advanced{"Zeta", "Only for experts.", 1, true, &config};
  plat::StringParameter expert{"_Hidden", "Never listed.", "", true, &config};
  plat::IntParameter inChild{"Depth", "A parameter of the child.", 24, false, &child};
  ListParams() { config.addChild(&child); }
};

std::string listing(const ListParams& p, bool all, bool showDefaults) {
  plattest::ScratchDir dir;
  std::string path = dir / "list";
  FILE* f = std::fopen(path.c_str(), "w");
  // 79 is the line width and 14 the width of the name column. Text then starts after 2 spaces, the
  // name column and " - ", which makes 19 columns.
  p.config.printParams(all, showDefaults, f, 79, 14);
  std::fclose(f);
  return plattest::readFile(path);
}

TEST_F(CommandLineUsage, ParametersAreListedSortedAndWrappedAt79Columns) {
  ListParams p;
  // Sorting ignores case, which is why "quality" stands between "ExactFit" and "ServerName". Each
  // configuration is sorted by itself, and the child's block follows the parent's.
  EXPECT_EQ(listing(p, false, true),
            "Viewer Parameters:\n"
            "  ExactFit       - Word wrap puts the value part on a line of its own.\n"
            "                   (default=)\n"
            "  quality        - How much the picture may be compressed. (default=6)\n"
            "  ServerName     - The name of the computer to connect to, with an optional\n"
            "                   port number after a colon. (default=)\n"
            "  Shared         - Share the desktop with other viewers. (default=1)\n"
            "Child Parameters:\n"
            "  Depth          - A parameter of the child. (default=24)\n");
  EXPECT_EQ(listing(p, true, false),
            "Viewer Parameters:\n"
            "  ExactFit       - Word wrap puts the value part on a line of its own.\n"
            "  quality        - How much the picture may be compressed.\n"
            "  ServerName     - The name of the computer to connect to, with an optional\n"
            "                   port number after a colon.\n"
            "  Shared         - Share the desktop with other viewers.\n"
            "  Zeta           - Only for experts.\n"
            "Child Parameters:\n"
            "  Depth          - A parameter of the child.\n");
}

TEST_F(CommandLineUsage, TheValueShownIsTheEffectiveOne) {
  ListParams p;
  // The policy value outranks the built-in 6, and the listing prints it behind the same "default="
  // label.
  p.quality.setParam("9", plat::kPriorityPolicy);
  EXPECT_NE(listing(p, false, true).find("compressed. (default=9)\n"), std::string::npos);
}

TEST_F(CommandLineUsage, ASecretsValueIsNeverListed) {
  ListParams p;
  plat::StringParameter password{"Password", "The password.", "",
                                 false,      &p.config,       plat::kSecretFlag};
  password.setParam("hunter2", plat::kPriorityPreference);
  std::string text = listing(p, false, true);
  // The line break directly after the description shows that the whole value part is dropped, not
  // just masked.
  EXPECT_NE(text.find("  Password       - The password.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}

TEST_F(CommandLineUsage, UsageStartsWithTheFormsAndListsLogNamesOnRequest) {
  // Named destinations live until the process ends.
  struct NullDest : plat::LogDest {
    NullDest() : LogDest("usageTestDest") {}
    void write(int, const char*, const char*) override {}
  };
  // The static pointer keeps the object reachable and makes it only once, even if the test is
  // repeated within one process.
  static NullDest* dest = new NullDest;
  (void)dest;
  ListParams p;
  std::string plain;
  {
    StdoutCapture out;
    p.config.printUsage(false, true);
    plain = out.text();
  }
  const std::string head =
      "Parameters can be turned on with -<param> or off with -<param>=0\n"
      "Values can be specified as -<param> <value>\n"
      "Other valid forms are <param>=<value> -<param>=<value> --<param>=<value>\n"
      "Names are case-insensitive.  Valid parameters are listed below.\n"
      "\n";
  // Equality with listing() also fixes the layout: printUsage has to use the same widths, 79 and
  // 14.
  EXPECT_EQ(plain, head + listing(p, false, true));

  std::string all;
  {
    StdoutCapture out;
    p.config.printUsage(true, true);
    all = out.text();
  }
  size_t names = all.find("\nLog names:\n  ");
  size_t dests = all.find("\nLog destinations:\n");
  ASSERT_NE(names, std::string::npos);
  ASSERT_NE(dests, std::string::npos);
  EXPECT_LT(names, dests);
  // The search starts at the heading, so a match in the parameter list above it does not count.
  EXPECT_NE(all.find("ConfigParameter", names), std::string::npos);
  EXPECT_NE(all.find("  usageTestDest\n", dests), std::string::npos);
  // Walks the output line by line; nl - start is the length without the line break, so exactly 79
  // columns still pass.
  for (size_t start = 0, nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
    EXPECT_LE(nl - start, 79u) << all.substr(start, nl - start);
}

TEST_F(CommandLineUsage, TheGlobalConfigurationIsHeadedByItsDescription) {
  plattest::ScratchDir dir;
  std::string path = dir / "global";
  FILE* f = std::fopen(path.c_str(), "w");
  Configuration::global()->printParams(false, false, f, 79, 14);
  std::fclose(f);
  std::string text = plattest::readFile(path);
  // This heading comes from the configuration's description text, while "Viewer Parameters:" above
  // is built from a name. Checking rfind at position 0 means "starts with".
  EXPECT_EQ(text.rfind("Global parameters:\n", 0), 0u);
  EXPECT_EQ(text.find("  _"), std::string::npos);
}

}  // namespace
