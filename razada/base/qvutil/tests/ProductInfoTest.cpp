/*
 * Checks the help printed by printUsageAndExit and the initial state of the product record. The
 * help call ends the process, so helpOutput runs it in a death-test child that writes to a scratch
 * file, which the parent then reads back. The about text is set in the child and never reaches the
 * parent's record.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ScratchDir.h"
#include "loc/Locales.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "qvutil/ProductInfo.h"

namespace {

struct Params {
  plat::Configuration config{"Tool"};
  plat::IntParameter depth{"Depth", "How deep to go.", 3, false, &config};
  // The true flag keeps Tuning out of the mode 0 listing; mode 1 prints it.
  plat::IntParameter expert{"Tuning", "For experts.", 1, true, &config};
};

// Runs the help callback in a child whose standard output goes to a file.
std::string helpOutput(int mode, const std::string& path) {
  // The child fixes en_US before init, so the English texts compared below do not depend on the
  // machine's locale. Status 9, a failed redirection, breaks the expectation of status 0.
  EXPECT_EXIT(
      {
        if (!std::freopen(path.c_str(), "w", stdout)) std::_Exit(9);
        loc::localeParam().setParam("en_US", plat::kPriorityPreference);
        loc::Localize::instance().init({});
        qvutil::productInfo().aboutText = plat::String("Tool 1.0 (about)");
        Params p;
        qvutil::printUsageAndExit(mode, &p.config);
      },
      ::testing::ExitedWithCode(0), "");
  return plattest::readFile(path);
}

TEST(ProductInfo, UsageStartsWithTheAboutTextAndExitsWithStatusZero) {
  plattest::ScratchDir dir;
  std::string text = helpOutput(0, dir / "out");
  EXPECT_EQ(text.rfind("Tool 1.0 (about)\n\n", 0), 0u) << text;
  EXPECT_NE(text.find("Tool Parameters:\n  Depth          - How deep to go. (default=3)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Tuning"), std::string::npos);
  EXPECT_EQ(text.find("Log names:"), std::string::npos);

  std::string all = helpOutput(1, dir / "all");
  EXPECT_NE(all.find("  Tuning         - For experts. (default=1)\n"), std::string::npos) << all;
  EXPECT_NE(all.find("\nLog names:\n"), std::string::npos);

  std::string xml = helpOutput(2, dir / "xml");
  EXPECT_EQ(xml.find("Tool 1.0 (about)"), std::string::npos)
      << "the XML mode prints only the document";
}

TEST(ProductInfo, TheRecordIsEmptyUntilFilled) {
  EXPECT_TRUE(qvutil::productInfo().versionLine.isNull());
}

}  // namespace
