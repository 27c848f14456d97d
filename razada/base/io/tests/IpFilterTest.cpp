#include "io/IpFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeIo.h"
#include "io/IpInfo.h"

namespace {

using io::IpFilter;

struct Recorder : io::IoAcceptor {
  std::vector<io::Io*> accepted;
  void ioAccept(io::Io* io) override { accepted.push_back(io); }
  ~Recorder() override {
    for (io::Io* io : accepted) io->shutdown(false, false);
  }
};

TEST(IpFilter, EmptyTextRejectsEverything) {
  IpFilter f("");
  EXPECT_EQ(f.toString().c_str(), std::string("-"));
  EXPECT_FALSE(f.admitsLength(4));
  EXPECT_FALSE(f.admitsLength(16));
  EXPECT_EQ(f.check(io::IpInfo("10.1.2.3", 0)), IpFilter::REJECT);
}

TEST(IpFilter, PlusAdmitsAllWithoutAddedRule) {
  IpFilter f("+");
  EXPECT_EQ(f.toString().c_str(), std::string("+"));
  EXPECT_TRUE(f.admitsLength(4));
  EXPECT_TRUE(f.admitsLength(16));
  EXPECT_EQ(f.check(io::IpInfo("::1", 0)), IpFilter::ACCEPT);
}

TEST(IpFilter, FirstMatchingRuleInTextOrderWins) {
  struct Case {
    const char* peer;
    IpFilter::Action want;
  } cases[] = {
      {"192.168.1.5", IpFilter::REJECT},   // host rule before its network
      {"192.168.1.6", IpFilter::ACCEPT},   // the network
      {"10.9.8.7", IpFilter::QUERY},       // query rule
      {"172.16.0.1", IpFilter::REJECT},    // no rule: the added final reject
      {"fd00::5", IpFilter::ACCEPT},       // IPv6 network
      {"fd01::5", IpFilter::REJECT},
  };
  IpFilter f("-192.168.1.5,+192.168.1.0/24,?10.0.0.0/255.0.0.0,+fd00::/16");
  EXPECT_EQ(f.toString().c_str(),
            std::string("-192.168.1.5,+192.168.1.0/24,?10.0.0.0/8,+fd00::/16,-"));
  for (const Case& c : cases) EXPECT_EQ(f.check(io::IpInfo(c.peer, 0)), c.want) << c.peer;
}

TEST(IpFilter, AdmissionByAddressLength) {
  struct Case {
    const char* text;
    bool v4, v6;
  } cases[] = {
      {"+10.0.0.0/8", true, false},
      {"?fd00::/8", false, true},
      {"-0.0.0.0/0,+", false, true},   // every IPv4 address rejected first
      {"-10.0.0.1,+", true, true},     // a partial reject passes over
      {"-,+10.0.0.0/8", false, false}, // a reject-all ends the walk
  };
  for (const Case& c : cases) {
    IpFilter f(c.text);
    EXPECT_EQ(f.admitsLength(4), c.v4) << c.text;
    EXPECT_EQ(f.admitsLength(16), c.v6) << c.text;
  }
}

// Dropping a bad rule would turn "-bad,+" into "admit everyone": a filter
// with any rule it cannot read refuses every connection instead.
TEST(IpFilter, UnreadableRuleMakesTheFilterRejectEverything) {
  const char* texts[] = {"-10.0.0.300,+", " +10.0.0.0/8,+", "*10.0.0.0/8,+", "+10.0.0.0/99,+"};
  for (const char* text : texts) {
    iotest::LogCapture log;
    IpFilter f(text);
    EXPECT_TRUE(f.hadBadRule()) << text;
    EXPECT_EQ(f.check(io::IpInfo("10.0.0.1", 0)), IpFilter::REJECT) << text;
    EXPECT_EQ(f.check(io::IpInfo("::1", 0)), IpFilter::REJECT) << text;
    EXPECT_FALSE(f.admitsLength(4)) << text;
    EXPECT_FALSE(f.admitsLength(16)) << text;
    EXPECT_TRUE(log.contains("Bad IP filter rule")) << text;
  }
}

TEST(IpFilter, EmptyPartsAreSkipped) {
  IpFilter f(",,+10.0.0.0/8,,");
  EXPECT_FALSE(f.hadBadRule());
  EXPECT_EQ(f.toString().c_str(), std::string("+10.0.0.0/8,-"));
}

TEST(IpFilter, ActionCharacters) {
  EXPECT_EQ(IpFilter::actionFromChar('+'), IpFilter::ACCEPT);
  EXPECT_EQ(IpFilter::actionFromChar('-'), IpFilter::REJECT);
  EXPECT_EQ(IpFilter::actionFromChar('?'), IpFilter::QUERY);
  EXPECT_EQ(IpFilter::actionChar(IpFilter::QUERY), '?');
  try {
    IpFilter::actionFromChar('x');
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Invalid IP filter action");
  }
}

TEST(IpFilter, ApplyRejectsQueriesAndAccepts) {
  iotest::FakeIoLog log;
  Recorder rec;
  IpFilter f("+");
  f.setAcceptor(&rec);
  f.apply(new iotest::FakeIo("rejected", &log), IpFilter::REJECT);
  EXPECT_EQ(log.shutdowns, std::vector<std::string>{"rejected"});
  EXPECT_TRUE(rec.accepted.empty());

  f.apply(new iotest::FakeIo("queried", &log), IpFilter::QUERY);
  f.apply(new iotest::FakeIo("accepted", &log), IpFilter::ACCEPT);
  ASSERT_EQ(rec.accepted.size(), 2u);
  EXPECT_TRUE(rec.accepted[0]->hasFlag(io::Io::kRequiresQuery));
  EXPECT_FALSE(rec.accepted[1]->hasFlag(io::Io::kRequiresQuery));
}

}  // namespace
