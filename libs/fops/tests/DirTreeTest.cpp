// The pane's listing layer: the folder tree kept from listing results and
// the pane's shown entries, through a DirActions that only records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fops/DirListHandler.h"
#include "fops/Path.h"
#include "fops/Wire.h"

namespace {

using Lines = std::vector<std::string>;

// Stands in for the peer: each call is kept as one line of text and nothing is answered, so a test
// feeds the results in by hand at the moment it chooses.
struct RecordingActions : fops::DirActions {
  Lines requests;
  void getRoot() override { requests.push_back("root"); }
  void dirScan(const char* path, bool a, bool b) override {
    // The two flags are checked without a column of their own: if either is false the line ends in
    // " (flags)" and no longer equals an expected "scan a/b/c".
    requests.push_back(std::string("scan ") + path + (a && b ? "" : " (flags)"));
  }
  void createFolder(const char* parent, const char* name) override {
    requests.push_back(std::string("create ") + parent + " " + name);
  }
  void deleteFileOrFolder(const char* path) override {
    requests.push_back(std::string("delete ") + path);
  }
  void renameFileOrFolder(const char* from, const char* to) override {
    requests.push_back(std::string("rename ") + from + " " + to);
  }
};

struct Pane : fops::DirListHandler {
  explicit Pane(fops::DirActions* actions) : DirListHandler(nullptr, actions, nullptr) {}
  plat::String homePath() override { return plat::String("home"); }
  // Keeps the error's type, not its text, so a step "fail AccessDenied" is expected to leave
  // "AccessDenied" here. The step loop adds "BadPath" to the same list when setPath throws.
  void scanFailed(const plat::Exception& e) override { failures.push_back(e.type()); }
  void entriesChanged(const char* path, std::vector<fops::DirEntry>& e) override {
    // The base class has to run first: it is the code under test that takes over the shown
    // entries. Recording the path alone would leave the pane's list as it was.
    DirListHandler::entriesChanged(path, e);
    changed.push_back(path);
  }
  Lines failures;
  Lines changed;
};

// "a/" a folder, "~x" a hidden entry, anything else a file.
std::vector<fops::DirEntry> entries(const std::string& text) {
  std::vector<fops::DirEntry> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    uint32_t flags = 0;
    // The prefix is taken off before the suffix is looked at, so a word can carry both marks:
    // "~.cfg/" becomes the name ".cfg" with Hidden and Directory set. An empty text gives an empty
    // listing.
    if (w[0] == '~') {
      flags |= fops::DirEntry::Hidden;
      w.erase(0, 1);
    }
    if (w.back() == '/') {
      flags |= fops::DirEntry::Directory;
      w.pop_back();
    }
    out.emplace_back(w.c_str(), flags);
  }
  return out;
}

// Keeps the order of the list, so comparing the text also checks the order in which the entries
// are shown. An empty list gives "".
std::string names(const std::vector<fops::DirEntry>& list) {
  std::string out;
  for (const fops::DirEntry& e : list)
    out += (out.empty() ? "" : " ") + std::string(e.name.c_str());
  return out;
}

// Every node below the root in tree order, "!" after an unlistable one.
void dump(const fops::DirTree::Node& node, std::string& out) {
  // A node is written before its children and with its full path, so one line shows nesting and
  // sibling order: "a a/b a/b/c". Files don't turn up in the expected trees, since the tree holds
  // folders.
  for (const auto& c : node.children) {
    out += (out.empty() ? "" : " ") + std::string(c->path.c_str());
    if (c->entry.flags & fops::DirEntry::Unlistable) out += "!";
    dump(*c, out);
  }
}

std::string joined(Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "; ") + l;
  // Emptying the list makes each step see just what it caused itself. Without this the requests of
  // earlier steps would show up again in the next comparison.
  lines.clear();
  return out;
}

TEST(DirTreeTest, PaneAndTreeCases) {
  // Steps: "path P", "rescan", "result ENTRIES", "fail TYPE", "hidden 0|1",
  // "delete N", "rename A B", "created", "deleted", "renamed", "stale".
  // Then the requests it made, the shown entries, the tree, and failures.
  struct Step {
    const char* action;
    const char* requests;
    const char* shown;
    const char* tree;
    // Left out where no failure is expected, but still compared, so an unexpected failure in such
    // a step makes the test fail.
    const char* failures = "";
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // Results carry no path, so the pane has to pair them with its requests by order. After "path
  // one" and "path two", the result "f1" belongs to "one" and changes nothing shown, because "two"
  // is the current folder by then; "f2" is the one that appears.
  const std::vector<Case> cases = {
      {"a first listing of a deep path makes the folders above it",
       {{"path a/b/c", "scan a/b/c", "", ""}, {"result x y/", "", "x y", "a a/b a/b/c a/b/c/y"}}},
      {"a result for another folder updates the tree, not the shown entries",
       {{"path docs", "scan docs", "", ""},
        {"result f1 sub/", "", "f1 sub", "docs docs/sub"},
        {"path other", "scan other", "f1 sub", "docs docs/sub"},
        {"path docs", "scan docs", "f1 sub", "docs docs/sub"},
        {"result g/", "", "f1 sub", "docs docs/sub other other/g"},
        {"result f2", "", "f2", "docs other other/g"}}},
      {"hidden entries are left out of the shown list until asked for",
       {{"path ", "scan ", "", ""},
        {"result ~.cfg/ a ~.h", "", "a", ".cfg"},
        {"hidden 1", "", "a", ".cfg"},
        {"rescan", "scan ", "a", ".cfg"},
        {"result ~.cfg/ a ~.h", "", ".cfg a .h", ".cfg"}}},
      {"only hidden entries: nothing shown",
       {{"path ", "scan ", "", ""}, {"result ~.a ~.b/", "", "", ".b"}}},
      {"a folder gone from its parent's listing takes its subtree with it",
       {{"path ", "scan ", "", ""},
        {"result a/ b/ f", "", "a b f", "a b"},
        {"path a", "scan a", "a b f", "a b"},
        {"result x/", "", "x", "a a/x b"},
        {"path ", "scan ", "x", "a a/x b"},
        {"result b/ f", "", "b f", "b"}}},
      {"two requests are answered in the order sent",
       {{"path one", "scan one", "", ""},
        {"path two", "scan two", "", ""},
        {"result f1", "", "", "one"},
        {"result f2", "", "f2", "one two"}}},
      {"children in byte order: B before a",
       {{"path ", "scan ", "", ""}, {"result a/ c/ B/", "", "a c B", "B a c"}}},
      {"a failed listing marks the folder and keeps what was shown",
       {{"path d", "scan d", "", ""},
        {"result k/", "", "k", "d d/k"},
        {"rescan", "scan d", "k", "d d/k"},
        {"fail AccessDenied", "", "k", "d! d/k", "AccessDenied"},
        {"rescan", "scan d", "k", "d! d/k"},
        {"result k/", "", "k", "d d/k"}}},
      {"folder operations ask in the current folder and relist after any result",
       {{"path w", "scan w", "", ""},
        {"delete f", "delete w/f", "", ""},
        {"deleted", "scan w", "", ""},
        {"rename f g", "rename w/f w/g", "", ""},
        {"renamed", "scan w", "", ""},
        {"created", "scan w", "", ""}}},
      {"a result with no request of this pane is dropped",
       {{"stale", "", "", ""}, {"path ", "scan ", "", ""}, {"result a", "", "a", ""}}},
      {"a bad path is refused and the folder stays",
       {{"path ok", "scan ok", "", ""},
        {"path ../up", "", "", "", "BadPath"},
        {"path /abs", "", "", "", "BadPath"},
        {"rescan", "scan ok", "", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingActions actions;
    // A new pane for every case: tree, current folder and outstanding requests build up over the
    // steps of one case and must not leak into the next.
    Pane pane(&actions);
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.action);
      std::string action = s.action;
      std::string verb = action.substr(0, action.find(' '));
      // "path " with its trailing space gives the verb "path" and an empty argument, which selects
      // the root and is expected as "scan ". A step without a space, such as "rescan", takes the
      // whole text as its verb.
      std::string arg = action.size() > verb.size() ? action.substr(verb.size() + 1) : "";
      plat::Exception ok;
      if (verb == "path") {
        try {
          // A refused path comes back as an exception to the caller, not through scanFailed. No
          // request may have gone out, and the "rescan" that follows must still name the old
          // folder.
          pane.setPath(arg.c_str());
        } catch (const fops::BadPath&) {
          pane.failures.push_back("BadPath");
        }
      } else if (verb == "rescan") {
        pane.rescan();
      } else if (verb == "result" || verb == "stale") {
        // "stale" does the same as "result" with an empty listing; the difference lies in when it
        // is used, namely before the pane has asked for anything.
        auto list = entries(arg);
        pane.dirScanResult(list, ok);
      } else if (verb == "fail") {
        std::vector<fops::DirEntry> none;
        // The listing passed along with the error is empty, yet the expected tree still has "d/k":
        // a failure marks the folder and must not be merged as a folder without entries.
        pane.dirScanResult(none, fops::ErrorRecord("cannot list", arg.c_str()));
      } else if (verb == "hidden") {
        // Changing the setting sends no request and leaves the shown list alone; the hidden names
        // appear with the next listing.
        pane.setShowHidden(arg == "1");
      } else if (verb == "delete") {
        // The step gives a bare name and the pane puts its current folder in front: "delete f" in
        // "w" must ask for "w/f".
        pane.deleteEntry(arg.c_str());
      } else if (verb == "rename") {
        pane.renameEntry(arg.substr(0, arg.find(' ')).c_str(),
                         arg.substr(arg.find(' ') + 1).c_str());
      } else if (verb == "created") {
        // This result and the one for "renamed" carry an error, while "deleted" succeeds. All
        // three must lead to a new "scan w", and none of them counts as a failed scan.
        pane.createFolderResult("w/x", fops::ErrorRecord("no", "AccessDenied"));
      } else if (verb == "deleted") {
        pane.deleteFileOrFolderResult("w/f", ok);
      } else if (verb == "renamed") {
        pane.renameFileOrFolderResult("w/f", "w/g", plat::Exception("no"));
      } else {
        FAIL() << "unknown step";
      }
      EXPECT_EQ(joined(actions.requests), s.requests);
      EXPECT_EQ(names(pane.entries()), s.shown);
      std::string tree;
      dump(pane.tree().root(), tree);
      EXPECT_EQ(tree, s.tree);
      EXPECT_EQ(joined(pane.failures), s.failures);
    }
  }
}

TEST(DirTreeTest, RootResultNamesTheRoot) {
  RecordingActions actions;
  Pane pane(&actions);
  pane.tree().fetchRoot();
  EXPECT_EQ(actions.requests, (Lines{"root"}));
  // The answer fills in the root's entry but leaves its path empty, so the name of the volume
  // doesn't become part of the paths below it.
  pane.getRootResult(fops::DirEntry("Macintosh HD", fops::DirEntry::Directory));
  EXPECT_STREQ(pane.tree().root().entry.name.c_str(), "Macintosh HD");
  EXPECT_STREQ(pane.tree().root().path.c_str(), "");
}

// The folders' merge against the plain form it replaced (each child looked
// up in the listing, each listed folder looked up among the children and
// inserted in order), over random listings of few names: folders and files
// of one name, names listed twice, children with subtrees of their own.
void referenceMerge(fops::DirTree::Node& node, const std::vector<fops::DirEntry>& entries) {
  auto& children = node.children;
  for (auto it = children.begin(); it != children.end();) {
    const fops::DirEntry* match =
        (*it)->entry.isDir() ? fops::DirEntry::find(entries, (*it)->entry.name.c_str()) : nullptr;
    // Overwriting the entry updates flags and size while the node stays in place, so its children
    // survive. A child without a match is erased together with its subtree, and erase hands back
    // the next position, hence no increment in that branch.
    if (match) {
      (*it)->entry = *match;
      ++it;
    } else {
      it = children.erase(it);
    }
  }
  for (const fops::DirEntry& e : entries) {
    if (!e.isDir()) continue;
    // The search runs over the children as they grow, so a folder listed twice is added the first
    // time and found the second.
    bool known = std::any_of(children.begin(), children.end(), [&](const auto& c) {
      return std::strcmp(c->entry.name.c_str(), e.name.c_str()) == 0;
    });
    if (!known) fops::DirTree::addChild(node, e);
  }
}

// Paths, flags, sizes and subtrees, in tree order.
void dumpAll(const fops::DirTree::Node& node, std::string& out) {
  for (const auto& c : node.children) {
    // The size tells apart two entries of one name, so the text also shows which of them a merge
    // took. The brackets keep a child from being mistaken for a sibling.
    out += std::string(c->path.c_str()) + ":" + std::to_string(c->entry.flags) + ":" +
           std::to_string(c->entry.size) + "[";
    dumpAll(*c, out);
    out += "] ";
  }
}

TEST(DirTreeTest, FolderMergeMatchesTheLookupForm) {
  for (uint32_t seed = 1; seed <= 300; seed++) {
    // The generator is seeded with this number, so a reported seed is enough to run the failing
    // case again.
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    // Chosen to strain the ordering: both cases, names that begin alike ("a", "a0", "ab"), and
    // bytes above 0x7f, which would sort differently if compared as signed characters.
    const char* names[] = {"a", "B", "b", "c", "ab", "Z", "_", "a0", "\xc3\xa9", "zz"};
    const auto listing = [&] {
      std::vector<fops::DirEntry> out;
      // Between 0 and 13 entries from ten names, two in three of them folders on average: empty
      // listings occur, and more than ten entries must repeat a name.
      for (int i = pick(14); i > 0; i--) {
        out.emplace_back(names[pick(10)], pick(3) ? fops::DirEntry::Directory : 0u);
        out.back().size = rng() % 1000;
      }
      return out;
    };
    // Both trees live through all four rounds, so later merges start from children and subtrees
    // left by earlier ones.
    fops::DirTree::Node mine, theirs;
    for (int round = 0; round < 4; round++) {
      const std::vector<fops::DirEntry> entries = listing();
      fops::DirTree::mergeFolders(mine, entries);
      referenceMerge(theirs, entries);
      // A listing of one of the children gives it a subtree that a later
      // round must keep or drop with it.
      if (!mine.children.empty()) {
        // Index and inner listing are drawn once and used for both trees; drawing them separately
        // would give the trees different input.
        const size_t at = static_cast<size_t>(pick(static_cast<int>(mine.children.size())));
        const std::vector<fops::DirEntry> inner = listing();
        fops::DirTree::mergeFolders(*mine.children[at], inner);
        referenceMerge(*theirs.children[at], inner);
      }
      std::string a, b;
      dumpAll(mine, a);
      dumpAll(theirs, b);
      // Stops at the first difference, since the rounds after it would start from unequal trees.
      ASSERT_EQ(a, b) << "round " << round;
    }
  }
}

}  // namespace
