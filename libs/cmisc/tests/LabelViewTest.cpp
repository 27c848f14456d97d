// The label tree: repair of what the files hold, sibling order under the
// user's locale, the edits, the questions records ask, and a property test
// of random edits against a model and against a reload from the files.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ScratchDir.h"
#include "TestLocales.h"
#include "cmisc/LabelStore.h"
#include "cmisc/LabelView.h"
#include "loc/LocaleText.h"
#include "plat/File.h"

namespace {

using cmisc::Label;
using cmisc::LabelView;
using Node = LabelView::Node;

const plat::Uuid kTop;

// The cast keeps the low byte alone, so ids differ for n from 0 to 255, while id(256) would equal
// id(0).
plat::Uuid id(int n) {
  plat::Uuid u;
  u.bytes[0] = uint8_t(n);
  u.bytes[15] = 1;
  return u;
}

std::string text(const plat::Uuid& u) { return u.toString(true).get(); }

// The label files, with a note of every save and removal by name.
struct NotingStore : cmisc::LabelStoreFile {
  using LabelStoreFile::LabelStoreFile;
  std::vector<std::string> notes;
  void save(const Label& l) override {
    notes.push_back("save " + std::string(l.name().c_str()));
    LabelStoreFile::save(l);
  }
  void remove(const Label& l) override {
    notes.push_back("remove " + std::string(l.name().c_str()));
    LabelStoreFile::remove(l);
  }
};

// The tree by names: "A[B,C],D".
std::string shape(const Node& node) {
  std::string out;
  for (const auto& c : node.children) {
    if (c != node.children.front()) out += ",";
    out += c->label->name().c_str();
    if (!c->children.empty()) out += "[" + shape(*c) + "]";
  }
  return out;
}

struct ViewFixture : testing::Test {
  plattest::ScratchDir dir;
  std::string folder = dir / "LabelStore";
  NotingStore store{folder.c_str()};
  LabelView view{&store};

  // Writes a file behind the view's back, so the view shows it after the next reload(). parentLine
  // must be empty or end in its own newline. The folder is made first because a test may have
  // removed it.
  void writeLabel(const plat::Uuid& u, const char* name, const std::string& parentLine) {
    plat::mkDirs(folder.c_str(), true, false);
    plattest::writeFile(folder + "/" + text(u) + ".lbl",
                        "Uuid=" + text(u) + "\nName=" + name + "\n" + parentLine);
  }
  plat::Uuid create(const char* name, const plat::Uuid& parent = kTop) {
    bool created = false;
    return view.findOrCreateChild(parent, name, created);
  }
};

// In the first case the files put A below B and B below A. Clearing B's parent alone breaks the
// ring: B goes to the top, A keeps its parent and hangs below it, so one save is enough.
TEST_F(ViewFixture, ReloadRepairsWhatTheFilesHold) {
  struct File {
    int n;
    const char* name;
    std::string parentLine;
  };
  const std::string parentOf1 = "Parent=" + text(id(1)) + "\n";
  const std::string parentOf2 = "Parent=" + text(id(2)) + "\n";
  const std::string parentOfMissing = "Parent=" + text(id(99)) + "\n";
  struct Case {
    const char* what;
    std::vector<File> files;
    const char* tree;
    // Labels saved with their parent cleared.
    std::vector<const char*> repaired;
  } cases[] = {
      {"each other's parent: the one met second goes to the top",
       {{1, "A", parentOf2}, {2, "B", parentOf1}},
       "B[A]",
       {"B"}},
      {"its own parent", {{1, "A", parentOf1}, {2, "B", parentOf1}}, "A[B]", {"A"}},
      {"a missing parent: its children stay below it",
       {{1, "A", parentOfMissing}, {2, "B", parentOf1}, {3, "C", ""}},
       "A[B],C",
       {"A"}},
      {"an empty parent: that file is skipped", {{1, "A", "Parent=\n"}, {2, "B", ""}}, "B", {}},
      {"a parent that is no identifier: skipped", {{1, "A", "Parent=/\n"}, {2, "B", ""}}, "B", {}},
      {"a child whose parent file was skipped is repaired",
       {{1, "A", "Parent=\n"}, {2, "B", parentOf1}},
       "B",
       {"B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::rmDirNoThrow(folder.c_str(), true);
    store.notes.clear();
    for (const File& f : c.files) writeLabel(id(f.n), f.name, f.parentLine);
    plat::test::LogCapture log("LabelView", 0);
    view.reload();
    EXPECT_EQ(shape(view.root()), c.tree);
    std::vector<std::string> saves;
    for (const char* name : c.repaired) saves.push_back(std::string("save ") + name);
    EXPECT_EQ(store.notes, saves);
    // One log line per repair: a case that just skips a file expects none from this source.
    EXPECT_EQ(log.textsFrom("LabelView").size(), c.repaired.size());
    // The repair is on disk: a second load needs none.
    store.notes.clear();
    view.reload();
    EXPECT_EQ(shape(view.root()), c.tree);
    EXPECT_TRUE(store.notes.empty());
  }
}

TEST_F(ViewFixture, TheRepairLineNamesLabelAndMissingParent) {
  writeLabel(id(1), "Lost", "Parent=" + text(id(99)) + "\n");
  plat::test::LogCapture log("LabelView", 0);
  view.reload();
  EXPECT_EQ(log.textsFrom("LabelView"),
            std::vector<std::string>{"Repairing label " + text(id(1)) +
                                     " (Lost) with missing parent " + text(id(99))});
  // The Parent line must be gone, not left empty: a file with an empty parent is skipped on load,
  // so the label would vanish at the next reload.
  EXPECT_EQ(plattest::readFile(folder + "/" + text(id(1)) + ".lbl"),
            "Uuid=" + text(id(1)) + "\nName=Lost\n");
}

TEST_F(ViewFixture, SiblingsSortByTheUserLocale) {
  loctest::LocaleParamScope locale("de");
  // One literal is split after \xb3 because a hex escape takes in every hex digit that follows,
  // and the "e" of "erver" is one.
  for (const char* name : {"Zebra", "Server 10", "\xc3\x84pfel", "Server 2", "Server 1",
                           "\xef\xbc\xb3"
                           "erver 3",
                           "apfel"})
    create(name);
  view.createLabel(nullptr, nullptr);
  const std::string expected =
      ",apfel,\xc3\x84pfel,Server 1,Server 2,\xef\xbc\xb3"
      "erver 3,Server 10,Zebra";
  EXPECT_EQ(shape(view.root()), expected) << "a nameless label first, digits by value";
  view.reload();
  EXPECT_EQ(shape(view.root()), expected);
  // A rename sorts the label in at once.
  bool moved = false;
  // The last child is Zebra. As Server 4 it must land between 3 and 10 by value; compared as text,
  // "10" would come before "4". The parent is unchanged, so this is no move.
  EXPECT_TRUE(view.editLabel(view.root().children.back()->label->uuid, "Server 4", kTop, moved));
  EXPECT_FALSE(moved);
  EXPECT_EQ(shape(view.root()),
            ",apfel,\xc3\x84pfel,Server 1,Server 2,\xef\xbc\xb3"
            "erver 3,Server 4,Server 10");
}

TEST_F(ViewFixture, EditsMoveRenameAndRefuseAMoveIntoTheirOwnSubtree) {
  const plat::Uuid a = create("A"), b = create("B", a), c = create("C", b), d = create("D");
  bool created = false;
  EXPECT_EQ(view.findOrCreateChild(a, "B", created), b);
  EXPECT_FALSE(created);
  EXPECT_EQ(view.findOrCreateChild(id(77), "D", created), d) << "no such parent: the top";
  EXPECT_EQ(shape(view.root()), "A[B[C]],D");

  bool moved = true;
  EXPECT_FALSE(view.editLabel(id(77), "X", kTop, moved));
  EXPECT_FALSE(moved);
  store.notes.clear();
  EXPECT_FALSE(view.editLabel(a, "A", c, moved)) << "below its own grandchild";
  EXPECT_FALSE(view.editLabel(a, "A", a, moved)) << "below itself";
  EXPECT_TRUE(store.notes.empty());
  // Name and move are judged apart: the move is refused since b lies in a's subtree, but the new
  // name is kept and saved, so the result is true with moved false.
  EXPECT_TRUE(view.editLabel(a, "A2", b, moved)) << "the rename stands";
  EXPECT_FALSE(moved);
  EXPECT_EQ(shape(view.root()), "A2[B[C]],D");

  EXPECT_TRUE(view.editLabel(b, "B", d, moved));
  EXPECT_TRUE(moved);
  EXPECT_EQ(shape(view.root()), "A2,D[B[C]]");
  EXPECT_EQ(view.label(b)->parent, d);
  EXPECT_TRUE(view.editLabel(b, "B", id(77), moved)) << "an unknown parent is the top";
  EXPECT_EQ(shape(view.root()), "A2,B[C],D");
  EXPECT_FALSE(view.label(b)->hasField("Parent"));
  // One save per edit that changed something. C travelled along with B and was not saved, since
  // its own parent is still b.
  EXPECT_EQ(store.notes, (std::vector<std::string>{"save A2", "save B", "save B"}));

  // Holders of a label keep what they hold.
  cmisc::LabelPtr held = view.label(c);
  EXPECT_TRUE(view.editLabel(c, "C2", kTop, moved));
  // The edit leaves the shared label alone, so code holding the old pointer must ask the view
  // again to see "C2" at the top.
  EXPECT_STREQ(held->name().get(), "C");
  EXPECT_EQ(held->parent, b);

  LabelView fresh(&store);
  fresh.reload();
  EXPECT_EQ(shape(fresh.root()), "A2,B,C2,D");
}

TEST_F(ViewFixture, DeleteTakesTheSubtreeChildrenFirst) {
  const plat::Uuid a = create("A"), b = create("B", a), c = create("C", b), d = create("D", a);
  const plat::Uuid keep = create("Keep");
  store.notes.clear();
  plat::UuidSet deleted;
  view.deleteLabel(id(77), &deleted);
  view.deleteLabel(a, &deleted);
  // Children go before their parent, so a deletion that stops halfway leaves no file naming a
  // parent that is gone. The unknown id(77) adds neither a removal nor an entry in deleted.
  EXPECT_EQ(store.notes,
            (std::vector<std::string>{"remove C", "remove B", "remove D", "remove A"}));
  EXPECT_EQ(deleted, (plat::UuidSet{a, b, c, d}));
  EXPECT_EQ(shape(view.root()), "Keep");
  EXPECT_EQ(view.size(), 1u);
  for (const plat::Uuid& u : {a, b, c, d})
    EXPECT_FALSE(plat::fileExists((folder + "/" + text(u) + ".lbl").c_str()));
  EXPECT_TRUE(plat::fileExists((folder + "/" + text(keep) + ".lbl").c_str()));
}

TEST_F(ViewFixture, RecordLabelSetsAndPaths) {
  const plat::Uuid work = create("Work"), servers = create("Servers", work),
                   linux = create("Linux", servers), home = create("Home");
  EXPECT_EQ(view.subtreeOf(work), (plat::UuidSet{work, servers, linux}));
  EXPECT_TRUE(view.subtreeOf(id(77)).empty());
  EXPECT_EQ(view.ancestorsOf(linux), (plat::UuidSet{work, servers}));
  EXPECT_TRUE(view.ancestorsOf(work).empty());

  plat::UuidSet set{work, linux, home};
  // work goes because linux, which lies below it, is in the set too; home stays as nothing below
  // it is. The result tells whether the set changed, hence false on the second call.
  EXPECT_TRUE(view.dropAncestors(set));
  EXPECT_EQ(set, (plat::UuidSet{linux, home}));
  EXPECT_FALSE(view.dropAncestors(set));
  set.insert(id(77));
  EXPECT_TRUE(view.dropMissing(set));
  EXPECT_EQ(set, (plat::UuidSet{linux, home}));
  EXPECT_FALSE(view.dropMissing(set));

  LabelView::Paths paths;
  view.pathsByUuid(paths);
  EXPECT_EQ(paths.size(), 4u);
  EXPECT_STREQ(paths[linux].get(), "Work/Servers/Linux");
  EXPECT_STREQ(paths[home].get(), "Home");

  plat::UuidSet found;
  EXPECT_FALSE(view.lookupPath("Work/Servers", found));
  EXPECT_EQ(found, (plat::UuidSet{work, servers}));
  found.clear();
  // The result is true when part of the path does not exist. found gets the labels met up to the
  // gap: Desktops is missing, so Linux is left out although Work/Servers/Linux exists.
  EXPECT_TRUE(view.lookupPath("Work/Desktops/Linux", found));
  EXPECT_EQ(found, plat::UuidSet{work});

  bool created = false;
  EXPECT_EQ(view.uuidOfPath("Work/Servers/Linux", created), linux);
  EXPECT_FALSE(created);
  const plat::Uuid desktops = view.uuidOfPath("Work/Desktops", created);
  EXPECT_TRUE(created);
  EXPECT_EQ(view.label(desktops)->parent, work);
  created = false;
  EXPECT_EQ(view.uuidOfPath("Work/Desktops", created), desktops);
  EXPECT_FALSE(created);
  // Two slashes enclose an empty name.
  const plat::Uuid odd = view.uuidOfPath("Home//x", created);
  EXPECT_TRUE(created);
  // The path falls into "Home", "" and "x", so the parent of x is a nameless label, which in turn
  // lies below Home.
  const plat::Uuid empty = view.label(odd)->parent;
  EXPECT_STREQ(view.label(empty)->name().get(), "");
  EXPECT_EQ(view.label(empty)->parent, home);

  // The id put in beforehand must be gone afterwards: the call replaces what out held. Each path
  // adds its last label alone, so Servers is there without Work.
  plat::UuidSet out{id(77)};
  created = false;
  EXPECT_FALSE(
      view.uuidsOfPaths(plat::StringSet{plat::String("Home"), plat::String("Work/Servers")}, out));
  EXPECT_EQ(out, (plat::UuidSet{home, servers}));
}

// Random forests and random edits, checked after every step against a
// model of names and parents, against the invariants, and against a view
// reloaded from the files.
struct Model {
  struct Entry {
    std::string name;
    plat::Uuid parent;
  };
  std::map<plat::Uuid, Entry> labels;

  // The map is in uuid order, so a grandchild may come before its parent, and passes repeat until
  // one adds nothing. With a over b over c and the order c, b: pass one adds b, pass two c, pass
  // three nothing. top itself is in the result.
  plat::UuidSet subtree(const plat::Uuid& top) const {
    plat::UuidSet out{top};
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [u, e] : labels)
        if (out.count(e.parent) && out.insert(u).second) grew = true;
    }
    return out;
  }
};

// seen collects the labels met, so the caller can compare counts and catch a label that the view
// or the model has and the tree lacks. A repeated label fails before the recursion, so a cycle
// cannot run forever. A fatal assertion returns from this call alone; the levels above carry on.
void checkTree(const LabelView& view, const Node& node, const plat::Uuid& parentId,
               plat::UuidSet& seen, const Model& model) {
  for (size_t i = 0; i < node.children.size(); i++) {
    const Node& c = *node.children[i];
    const plat::Uuid& u = c.label->uuid;
    ASSERT_TRUE(seen.insert(u).second) << "a label twice in the tree: a cycle";
    ASSERT_EQ(view.find(u), &c) << "index and tree disagree";
    ASSERT_EQ(c.label->parent, parentId);
    auto m = model.labels.find(u);
    ASSERT_NE(m, model.labels.end());
    ASSERT_EQ(m->second.name, c.label->name().c_str());
    ASSERT_EQ(m->second.parent, parentId);
    // Equal neighbours are allowed, since renames and moves can give two siblings one name.
    if (i > 0)
      ASSERT_LE(loc::compare(node.children[i - 1]->label->name().get(), c.label->name().get()), 0);
    checkTree(view, c, u, seen, model);
  }
}

// Carries uuids as well as names, so it tells apart trees that shape() prints alike, such as two
// siblings of one name in swapped order.
std::string dump(const Node& node) {
  std::string out;
  for (const auto& c : node.children)
    out += text(c->label->uuid) + "=" + c->label->name().c_str() + "{" + dump(*c) + "}";
  return out;
}

TEST_F(ViewFixture, RandomEditsKeepTheTreeWholeAndOnDisk) {
  loctest::LocaleParamScope locale("en_US");
  const char* names[] = {"Server 2", "Server 10", "a", "A", "", "Home", "\xc3\xa9t\xc3\xa9", "x"};
  for (uint32_t seed = 1; seed <= 8; seed++) {
    SCOPED_TRACE(seed);
    plat::rmDirNoThrow(folder.c_str(), true);
    view.reload();
    Model model;
    std::mt19937 rng(seed);
    auto pick = [&](bool allowTop) -> plat::Uuid {
      // With allowTop two slots follow the labels: for five labels, 0 to 4 pick a label, 5 the top
      // and 6 the unknown id(200).
      const size_t n = model.labels.size() + (allowTop ? 2 : 0);
      if (n == 0) return kTop;
      size_t i = rng() % n;
      if (i >= model.labels.size()) return i == model.labels.size() ? kTop : id(200);
      return std::next(model.labels.begin(), long(i))->first;
    };
    for (int step = 0; step < 70; step++) {
      const char* name = names[rng() % std::size(names)];
      // Below three labels a step takes the create branch, so the branches that call pick(false)
      // have a label to pick. Otherwise 0 and 1 create, 2 renames and moves, 3 moves, 4 deletes
      // and 5 reloads.
      const uint32_t op = model.labels.size() < 3 ? 0 : rng() % 6;
      if (op <= 1) {
        const plat::Uuid parent = pick(true);
        bool created = false;
        const plat::Uuid u = view.findOrCreateChild(parent, name, created);
        if (created) model.labels[u] = {name, model.labels.count(parent) ? parent : kTop};
      } else if (op == 2 || op == 3) {
        const plat::Uuid u = pick(false), to = pick(true);
        bool moved = false;
        view.editLabel(u, op == 2 ? name : view.label(u)->name().c_str(), to, moved);
        Model::Entry& e = model.labels[u];
        if (op == 2) e.name = name;
        const plat::Uuid target = model.labels.count(to) ? to : kTop;
        // An unknown target has become the top by now. Staying under the same parent, or going
        // into the label's own subtree, is no move; the rename above is kept either way.
        const bool move = e.parent != target && !model.subtree(u).count(target);
        EXPECT_EQ(moved, move);
        if (move) e.parent = target;
      } else if (op == 4) {
        const plat::Uuid u = pick(false);
        view.deleteLabel(u);
        // subtree() returns a set of its own, so erasing from the map does not disturb the loop.
        for (const plat::Uuid& gone : model.subtree(u)) model.labels.erase(gone);
      } else {
        view.reload();
      }
      plat::UuidSet seen;
      checkTree(view, view.root(), kTop, seen, model);
      ASSERT_EQ(seen.size(), view.size());
      ASSERT_EQ(seen.size(), model.labels.size());
      cmisc::LabelStoreFile files(folder.c_str());
      LabelView reloaded(&files);
      reloaded.reload();
      // Compared after each step, so a change kept in memory but not saved fails at the step that
      // made it. Siblings of equal name must also reload in the same order.
      ASSERT_EQ(dump(reloaded.root()), dump(view.root())) << "step " << step;
    }
  }
}

}  // namespace
