/*
 * Tests how a name and a wanted size lead to image candidates such as "icon@2x" or "icon16x16",
 * with a fake that holds sizes instead of pictures. The finder calls tryName for one candidate
 * after another, reads foundSize of the match and writes the final size back through its argument.
 * The free function find wraps that call and gathers the candidate, the size and the error text.
 * The screen scale is global, so Scale changes it for one test and puts it back.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plat/ConfigParameter.h"
#include "plat/DisplayParams.h"
#include "qvutil/NamedImageFinder.h"

namespace {

using plat::Point;
using qvutil::NamedImageFinder;

// Images by name with their natural sizes; records every name asked for.
struct FakeFinder : NamedImageFinder {
  std::map<std::string, Point> images;
  std::vector<std::string> asked;
  std::string current;

  bool tryName(const char* name) override {
    asked.push_back(name);
    auto it = images.find(name);
    // A miss leaves current alone, so the last hit stays the found image even when further names
    // are tried after it.
    if (it == images.end()) return false;
    current = name;
    return true;
  }
  // at throws if the size is asked for before a name has matched.
  Point foundSize() override { return images.at(current); }
  bool hasFound() override { return !current.empty(); }
};

// Sets the backing scale and ppmm for one test.
struct Scale {
  // Of the pairs used below, {2, 4} turns 40 x 20 into 80 x 40 and {1, 6} turns it into 60 x 30.
  Scale(int backing, int ppmm) {
    qvutil::setBackingScaleFactor(backing);
    plat::ppmm.set(ppmm, plat::kPriorityPreference);
  }
  ~Scale() {
    qvutil::setBackingScaleFactor(1);
    plat::ppmm.unset(plat::kPriorityPreference);
  }
};

struct Result {
  std::string candidate;
  Point size;
  std::string error;
};

Result find(FakeFinder& f, const char* name, Point size) {
  Result r;
  try {
    // size is this function's own copy, which the finder overwrites with the size it settled on.
    f.find(name, size);
  } catch (plat::Exception& e) {
    r.error = std::string("[") + e.type() + "] " + e.msg();
  }
  r.candidate = f.current;
  r.size = size;
  return r;
}

TEST(NamedImageFinderTest, NaturalSizeAtOneToOneLooksNoFurther) {
  FakeFinder f;
  // 81 is not twice 40, so a look at the @2x image would end in an error; the test passes because
  // that name is never asked for.
  f.images = {{"icon", {40, 20}}, {"icon@2x", {81, 40}}};
  Result r = find(f, "icon", {0, 0});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.candidate, "icon");
  EXPECT_EQ(r.size, Point(40, 20));
  EXPECT_EQ(f.asked, std::vector<std::string>{"icon"});
}

TEST(NamedImageFinderTest, DoubleDensityVariants) {
  Scale s(2, 4);
  FakeFinder f;
  f.images = {{"icon", {40, 20}}, {"icon@2x", {80, 40}}};
  Result r = find(f, "icon", {0, 0});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.candidate, "icon@2x");
  EXPECT_EQ(r.size, Point(80, 40));

  FakeFinder bad;
  bad.images = {{"icon", {40, 20}}, {"icon@2x", {82, 40}}};
  EXPECT_EQ(find(bad, "icon", {0, 0}).error,
            "[NamedImageBadSize] Badly sized image 'icon': @2x/@1x images differ");

  // Only a plain image: scaled up to twice its size.
  FakeFinder plain;
  plain.images = {{"icon", {40, 20}}};
  r = find(plain, "icon", {0, 0});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.candidate, "icon");
  EXPECT_EQ(r.size, Point(80, 40));
  // The first two names settle the target, 40 x 20 doubled to 80 x 40. The search then starts
  // again for that exact size, and the plain image is what remains.
  EXPECT_EQ(plain.asked,
            (std::vector<std::string>{"icon", "icon@2x", "icon80x40", "icon", "icon@2x"}));

  // Only a double-density image.
  FakeFinder twice;
  twice.images = {{"icon@2x", {80, 40}}};
  r = find(twice, "icon", {0, 0});
  EXPECT_EQ(r.candidate, "icon@2x");
  EXPECT_EQ(r.size, Point(80, 40));
}

TEST(NamedImageFinderTest, InBetweenScaleScalesTheDoubleImageDown) {
  Scale s(1, 6);
  FakeFinder f;
  f.images = {{"icon", {40, 20}}, {"icon@2x", {80, 40}}};
  Result r = find(f, "icon", {0, 0});
  EXPECT_EQ(r.error, "");
  // 40 x 6 / 4 = 60, which lies between the two images, so the larger one is reduced.
  EXPECT_EQ(r.size, Point(60, 30));
  EXPECT_EQ(r.candidate, "icon@2x");
  // Halves go up: 5 x 6 / 4 = 7.5 becomes 8.
  FakeFinder odd;
  odd.images = {{"dot", {5, 5}}};
  EXPECT_EQ(find(odd, "dot", {0, 0}).size, Point(8, 8));
}

TEST(NamedImageFinderTest, ExactSizeVariants) {
  FakeFinder f;
  f.images = {{"icon", {32, 32}}, {"icon16x16", {16, 16}}};
  Result r = find(f, "icon", {16, 16});
  EXPECT_EQ(r.candidate, "icon16x16");
  EXPECT_EQ(r.error, "");

  FakeFinder bad;
  // An exact-size variant of the wrong size is an error, not a reason to fall back on the plain
  // image.
  bad.images = {{"icon", {32, 32}}, {"icon16x16", {16, 15}}};
  EXPECT_EQ(find(bad, "icon", {16, 16}).error, "[NamedImageBadSize] Badly sized image 'icon16x16'");

  FakeFinder down;
  down.images = {{"icon", {32, 32}}};
  r = find(down, "icon", {16, 16});
  EXPECT_EQ(r.candidate, "icon");
  EXPECT_EQ(r.error, "");

  // Smaller than asked and no double image: the plain one is still used.
  FakeFinder up;
  up.images = {{"icon", {8, 8}}};
  r = find(up, "icon", {16, 16});
  EXPECT_EQ(r.candidate, "icon");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.size, Point(16, 16));
}

TEST(NamedImageFinderTest, UnknownNames) {
  FakeFinder f;
  // The message quotes the name as given, not the last variant tried.
  EXPECT_EQ(find(f, "nothing", {0, 0}).error, "[NamedImageNotFound] Bad image name 'nothing'");
  EXPECT_EQ(find(f, "nothing", {16, 16}).error, "[NamedImageNotFound] Bad image name 'nothing'");
}

}  // namespace
