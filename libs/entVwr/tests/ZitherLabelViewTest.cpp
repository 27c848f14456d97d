// The favourites on a headless engine: the tree the page is sent, the label
// edits it asks for, and what moves and deletes do to the user's records,
// their files and their saved passwords.
#include <dirent.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "ScratchDir.h"
#include "cmisc/LabelStore.h"
#include "entVwr/AbModules.h"
#include "entVwr/OrrinAbApp.h"
#include "entVwr/ZitherLabelView.h"
#include "io/FdManager.h"
#include "os/PersistentStore.h"
#include "plat/File.h"
#include "plat/ObfPasswd.h"
#include "zitherWrapper/ChannelArgs.h"

namespace {

using entVwr::AbApp;
using entVwr::OrrinAbApp;
using entVwr::ZitherLabelView;
using V = ztw::DataTypesVariant;
using Reply = ztw::test::DecodedReply;

// The default-constructed id stands for the top of the tree. create() turns it into "/" for the
// channel, and a label at the top has it as its parent.
const plat::Uuid kTop;

// Saved passwords kept in memory.
struct MemPasswords : ab::PasswordStore {
  // Keyed by the dashed id of a record, the form the tests set and look up.
  std::map<std::string, std::string> entries;
  bool get(const char* name, plat::SecureString& password) override {
    auto it = entries.find(name);
    if (it == entries.end()) return false;
    password = plat::SecureString(plat::String(it->second.c_str()));
    return true;
  }
  void list(std::vector<Entry>& out) override {}
  bool has(const char* name) override { return entries.count(name) != 0; }
  bool isEmpty() override { return entries.empty(); }
  void set(const char* name, const char* password) override { entries[name] = password; }
  void setMany(const std::vector<Entry>& list) override {}
  void remove(const char* name) override { entries.erase(name); }
  void clear(bool) override { entries.clear(); }
};

// 32 hex digits without dashes: the form in which the channel sends ids to the page and answers
// createLabel.
std::string hex32(const plat::Uuid& u) { return u.toString(false).get(); }
// The form with dashes names the label and record files and the saved passwords, and stands in
// their "Parent=" and "Labels=" lines.
std::string dashed(const plat::Uuid& u) { return u.toString(true).get(); }

// A text member of a map sent to the page.
std::string field(const V& map, const char* key) {
  return ztw::member(map, key).getString().c_str();
}

// args({}) is a list with nothing in it, which is a different argument from the null value V().
V args(std::vector<V> list) { return V(V::List(std::move(list))); }

// Every file of a folder with its content.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  // A folder that can't be opened gives an empty map. Names that begin with a dot are skipped,
  // which also leaves out "." and "..". The map sorts by name, so two snapshots compare equal
  // whatever order readdir returns the entries in.
  std::map<std::string, std::string> out;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') out[e->d_name] = plattest::readFile(folder + "/" + e->d_name);
    ::closedir(d);
  }
  return out;
}

// start() must run before call(), create() or record(), as there is no app until then. The app is
// declared after the windows, the folder and passwordFiles, so it is destroyed before the things
// it was built on.
struct FavoritesFixture : testing::Test {
  io::FdSelectManager loop;
  ztw::test::HeadlessWindows w;
  plattest::ScratchDir dir;
  // Both folders live as long as the fixture, not the app, so a second start() is a restart on the
  // files the first one left.
  std::string records = dir / "ViewerStore";
  std::string labels = dir / "LabelStore";
  // The store made before the scripted one reads no file of the user's.
  os::PersistentStoreFile passwordFiles{dir.path().c_str()};
  std::unique_ptr<OrrinAbApp> app;
  // Not owned: it points into the store held by the current app, and start() sets it anew.
  MemPasswords* passwords = nullptr;

  void start() {
    // The assignment below would build the new app while the old one still lived, so the old one
    // is ended first.
    app.reset();
    // Cleared between the two apps, so that tree() finds only what the new one sends and its first
    // call can be the reset.
    w.clearSent();
    AbApp::Options o;
    o.storeFolder = plat::String(records.c_str());
    o.labelFolder = plat::String(labels.c_str());
    o.makeModules = [](AbApp* a) { entVwr::createAbModules(a); };
    o.passwordFiles = &passwordFiles;
    app = std::make_unique<OrrinAbApp>(std::move(o));
    auto store = std::make_unique<MemPasswords>();
    // The pointer is taken before the move, which leaves the unique_ptr empty.
    passwords = store.get();
    app->passwords().setStore(std::move(store));
  }
  Reply call(const char* method, const V& a) {
    return ztw::test::decodeReply(w.main.call(ZitherLabelView::kChannel, method, a).reply);
  }
  // Returns the id from the first element of the reply's list. When a sibling of that name exists,
  // that is the id of the existing label. The text of hex32() is a temporary that lives until the
  // whole call has been made.
  plat::Uuid create(const char* name, const plat::Uuid& parent) {
    Reply r = call("createLabel", args({V(name), V(parent == kTop ? "/" : hex32(parent).c_str())}));
    EXPECT_EQ(r.kind, Reply::kSuccess) << r.message;
    plat::Uuid u;
    plat::Uuid::parse(u, r.result.getList().at(0).getString().c_str());
    return u;
  }
  // (parent id, id, name) of each "labelWithChildren", after a
  // "resetRootChildren" that must come first.
  std::vector<std::string> tree() {
    auto calls = w.received(0, ZitherLabelView::kFavoritesChannel);
    EXPECT_FALSE(calls.empty());
    // An ASSERT macro can't be used in a function that returns a value, so an empty list is left
    // by hand before calls[0] is read.
    if (calls.empty()) return {};
    EXPECT_EQ(calls[0].first, "resetRootChildren");
    EXPECT_TRUE(calls[0].second.isNull());
    std::vector<std::string> out;
    for (size_t i = 1; i < calls.size(); i++) {
      EXPECT_EQ(calls[i].first, "labelWithChildren");
      const V::List& pair = calls[i].second.getList();
      EXPECT_EQ(pair.size(), 2u);
      const V& parent = pair.at(0);
      const V& label = pair.at(1);
      // One entry per label in the order sent, such as "Work>Servers", so a comparison checks
      // order and parents together.
      out.push_back(field(parent, "name") + ">" + field(label, "name"));
      // Parents come first: the parent was sent earlier, or is the top.
      const std::string pid = field(parent, "id");
      if (pid == "/") {
        EXPECT_EQ(field(parent, "name"), "/");
        continue;
      }
      // Only the calls between the reset and this one are searched. For the first label there are
      // none, so its parent has to be the top.
      bool earlier = false;
      for (size_t j = 1; j < i; j++) earlier |= field(calls[j].second.getList().at(1), "id") == pid;
      EXPECT_TRUE(earlier) << pid;
    }
    return out;
  }
  // The id is set before the record is added, because the record's file is found by it. Later
  // changes are read back with labelsOf() or recordFile(), not from the returned record's own
  // labels.
  vwr::ServerRecPtr record(const char* host, const plat::UuidSet& with) {
    vwr::ServerRecPtr r(new vwr::ServerRec);
    r->setHost(host);
    r->ensureUuid();
    r->labels = with;
    app->view().addUserRec(*r);
    return r;
  }
  plat::UuidSet labelsOf(const vwr::ServerRecPtr& r) { return app->view().getRec(r->uuid)->labels; }
  // Reads the disk and not the view, so a change has to be written by the time the call returns.
  std::string recordFile(const vwr::ServerRecPtr& r) {
    return plattest::readFile(records + "/" + dashed(r->uuid) + ".tolmar");
  }
  bool labelFile(const plat::Uuid& u) {
    return plat::fileExists((labels + "/" + dashed(u) + ".lbl").c_str());
  }
};

TEST_F(FavoritesFixture, TheTreeIsSentAtStartEachLabelAfterItsParentSiblingsSorted) {
  // Files from an earlier run, one of them with a parent that is gone.
  cmisc::LabelStoreFile files(labels.c_str());
  // Writes label files straight into the folder the app will read, before any app exists.
  auto make = [&](const char* name, const plat::Uuid& parent) {
    cmisc::Label l;
    l.ensureUuid();
    l.setField("Name", name);
    l.setParent(parent);
    files.save(l);
    return l.uuid;
  };
  const plat::Uuid work = make("Work", kTop);
  const plat::Uuid servers = make("Servers", work);
  // Made before "Server 2", and plain text order would keep it first as '1' sorts before '2'. The
  // tree expected below has 2 before 10, so digits must be compared as numbers.
  make("Server 10", servers);
  make("Server 2", servers);
  make("Desktops", work);
  // An id that no file carries. The label below it is expected at the top, not dropped.
  plat::Uuid gone;
  plat::Uuid::generate(gone);
  make("Orphan", gone);
  make("Home", kTop);

  start();
  EXPECT_EQ(tree(),
            (std::vector<std::string>{"/>Home", "/>Orphan", "/>Work", "Work>Desktops",
                                      "Work>Servers", "Servers>Server 2", "Servers>Server 10"}));
  auto calls = w.received(0, ZitherLabelView::kFavoritesChannel);
  // Call 0 is the reset, 1 is Home, 2 is Orphan and 3 is Work. The page gets the id without
  // dashes.
  EXPECT_EQ(field(calls[3].second.getList().at(1), "id"), hex32(work));

  // The same tree after a restart, edits included.
  const plat::Uuid linux = create("Linux", servers);
  // The name stays the same, so this is purely a move from Servers to the top.
  ASSERT_EQ(call("editLabel", args({V(hex32(linux).c_str()), V("Linux"), V("/")})).kind,
            Reply::kSuccess);
  start();
  // Linux now sorts between Home and Orphan. The new app knows the move only from the label's
  // file.
  EXPECT_EQ(tree(),
            (std::vector<std::string>{"/>Home", "/>Linux", "/>Orphan", "/>Work", "Work>Desktops",
                                      "Work>Servers", "Servers>Server 2", "Servers>Server 10"}));
}

TEST_F(FavoritesFixture, MalformedCallsAreAnsweredWithAnErrorAndChangeNothing) {
  start();
  const plat::Uuid work = create("Work", kTop);
  const plat::Uuid home = create("Home", kTop);
  const vwr::ServerRecPtr r = record("a.example", {work});
  const std::string id = hex32(work);
  // The arguments fail in three ways: not a list or a list of the wrong length, a value of the
  // wrong kind, and an id that doesn't parse. Among the last are 8 hex digits and a real id cut to
  // 31, so a short id is not padded or completed.
  struct Case {
    const char* method;
    V arg;
  } cases[] = {
      {"createLabel", V("Work")},
      {"createLabel", args({V(int32_t(5)), V("/")})},
      {"createLabel", args({V("x")})},
      {"createLabel", args({V("x"), V("/"), V("extra")})},
      {"createLabel", args({V("x"), V()})},
      {"createLabel", args({V("x"), V("not-a-uuid")})},
      {"createLabel", args({V("x"), V("00112233")})},
      {"editLabel", V()},
      {"editLabel", args({V(id.c_str()), V("n")})},
      {"editLabel", args({V(id.c_str()), V(int64_t(1)), V("/")})},
      {"editLabel", args({V("zz"), V("n"), V("/")})},
      {"editLabel", args({V(id.c_str()), V("n"), V(hex32(home).substr(1).c_str())})},
      {"deleteLabel", V(id.c_str())},
      {"deleteLabel", args({V(true)})},
      {"deleteLabel", args({V("xyz")})},
      {"deleteLabel", args({})},
  };
  const auto labelsBefore = snapshot(labels), recordsBefore = snapshot(records);
  // start() has sent the tree already. Without this the check for an empty channel further down
  // would find those calls.
  w.clearSent();
  for (const Case& c : cases) {
    Reply reply = call(c.method, c.arg);
    EXPECT_EQ(reply.kind, Reply::kError) << c.method;
    // Compared after each call, so a failure names the method that wrote something.
    EXPECT_EQ(snapshot(labels), labelsBefore) << c.method;
  }
  EXPECT_EQ(snapshot(records), recordsBefore);
  EXPECT_EQ(app->labelView().size(), 2u);
  EXPECT_EQ(labelsOf(r), plat::UuidSet{work});
  EXPECT_TRUE(w.received(0, ZitherLabelView::kFavoritesChannel).empty());
  // An unknown method is reported as not handled, which differs from the error a known method
  // gives for bad arguments.
  EXPECT_EQ(call("renameLabel", args({})).kind, Reply::kNotHandled);
}

TEST_F(FavoritesFixture, CreateRenameMoveAndDeleteWriteTheLabelFiles) {
  start();
  w.clearSent();
  const plat::Uuid work = create("Work", kTop);
  EXPECT_TRUE(labelFile(work));
  EXPECT_EQ(create("Work", kTop), work) << "a sibling of that name is reused";
  // No parent: nothing is made. A parent that is no label: the top.
  Reply none = call("createLabel", args({V("x"), V("")}));
  EXPECT_EQ(none.result.getList().at(0).getString().c_str(), std::string(32, '0'));
  plat::Uuid unknown;
  plat::Uuid::generate(unknown);
  const plat::Uuid top = create("Top", unknown);
  // The same rule as for a label file whose parent is gone: it goes to the top.
  EXPECT_EQ(app->labelView().label(top)->parent, kTop);
  // The dashed form names a parent as well.
  Reply r = call("createLabel", args({V("Servers"), V(dashed(work).c_str())}));
  plat::Uuid servers;
  plat::Uuid::parse(servers, r.result.getList().at(0).getString().c_str());
  // The parent was given with dashes, but the answer is still the 32-digit form, while the file
  // keeps the parent with dashes.
  EXPECT_EQ(r.result.getList().at(0).getString().length(), 32u);
  EXPECT_NE(plattest::readFile(labels + "/" + dashed(servers) + ".lbl")
                .find("Parent=" + dashed(work) + "\n"),
            std::string::npos);
  // Five creates were answered, but only Work, Top and Servers have files: the second Work was
  // reused and "x" was not made.
  EXPECT_EQ(snapshot(labels).size(), 3u);
  EXPECT_TRUE(w.received(0, ZitherLabelView::kFavoritesChannel).empty())
      << "the page places new labels itself";

  // Empty ids do nothing; "/" is no label.
  const auto before = snapshot(labels);
  // All three are answered with success. In the second the label exists and the name is good, yet
  // the empty parent stops the rename too.
  for (const V& a : {args({V(""), V("n"), V("/")}), args({V(hex32(work).c_str()), V("n"), V("")}),
                     args({V("/"), V("n"), V("/")})})
    EXPECT_EQ(call("editLabel", a).kind, Reply::kSuccess);
  EXPECT_EQ(call("deleteLabel", args({V("")})).kind, Reply::kSuccess);
  EXPECT_EQ(call("deleteLabel", args({V("/")})).kind, Reply::kSuccess);
  EXPECT_EQ(snapshot(labels), before);
  // Deleting a label that does not exist touches no record, not even one
  // that carries labels this view does not know (yet).
  const vwr::ServerRecPtr stranger = record("s.example", {unknown});
  // Taken after the stranger is added, so its file is part of the comparison.
  const auto recordsBefore = snapshot(records);
  plat::Uuid other;
  plat::Uuid::generate(other);
  EXPECT_EQ(call("deleteLabel", args({V(hex32(other).c_str())})).kind, Reply::kSuccess);
  EXPECT_EQ(snapshot(records), recordsBefore);
  EXPECT_EQ(labelsOf(stranger), plat::UuidSet{unknown});

  // Renamed and moved to the top in one call; a move below its own child
  // only renames.
  ASSERT_EQ(call("editLabel", args({V(hex32(servers).c_str()), V("Racks"), V("/")})).kind,
            Reply::kSuccess);
  std::string text = plattest::readFile(labels + "/" + dashed(servers) + ".lbl");
  EXPECT_NE(text.find("Name=Racks\n"), std::string::npos);
  // A label at the top has no Parent line at all, not one with an empty value.
  EXPECT_EQ(text.find("Parent"), std::string::npos);
  const plat::Uuid child = create("Child", work);
  ASSERT_EQ(
      call("editLabel", args({V(hex32(work).c_str()), V("Job"), V(hex32(child).c_str())})).kind,
      Reply::kSuccess);
  // Taking the move would make Work and Child each other's parent, and neither could be reached
  // from the top.
  EXPECT_EQ(app->labelView().label(work)->parent, kTop);
  EXPECT_STREQ(app->labelView().label(work)->name().get(), "Job");

  ASSERT_EQ(call("deleteLabel", args({V(hex32(work).c_str())})).kind, Reply::kSuccess);
  EXPECT_FALSE(labelFile(work));
  EXPECT_FALSE(labelFile(child));
  // Servers was a child of Work until it was moved to the top above. Child, still below Work, goes
  // with it.
  EXPECT_TRUE(labelFile(servers));
  EXPECT_TRUE(labelFile(top));
}

TEST_F(FavoritesFixture, AMovedLabelAndItsNewAncestorLeaveOnlyTheMostSpecificOnARecord) {
  start();
  // C lies below B, and A stands apart, so at first a record can carry A and C without one
  // implying the other.
  const plat::Uuid a = create("A", kTop), b = create("B", kTop), c = create("C", b);
  const vwr::ServerRecPtr both = record("both.example", {a, c});
  const vwr::ServerRecPtr onlyC = record("c.example", {c});
  const vwr::ServerRecPtr onlyA = record("a.example", {a});
  // A record in the view that still carries its password.
  vwr::ServerRecPtr withPassword(new vwr::ServerRec(*both));
  plat::MBuf stored;
  plat::ObfPasswd::obfuscate(stored, "s3cret");
  withPassword->setPassword(stored.data(), stored.size());
  app->view().putUserRec(withPassword);
  // Kept to show that the move leaves the file of a record whose labels don't change as it was.
  const std::string onlyCBefore = recordFile(onlyC);

  ASSERT_EQ(call("editLabel", args({V(hex32(b).c_str()), V("B"), V(hex32(a).c_str())})).kind,
            Reply::kSuccess);
  // The tree is now A > B > C, so C already implies A and {A, C} shrinks to {C}. The records with
  // only C or only A have nothing to drop.
  EXPECT_EQ(labelsOf(both), plat::UuidSet{c});
  EXPECT_EQ(labelsOf(onlyC), plat::UuidSet{c});
  EXPECT_EQ(labelsOf(onlyA), plat::UuidSet{a});
  const std::string text = recordFile(both);
  // "Labels=" right before the id and the line end right after it show that C is the only label
  // written.
  EXPECT_NE(text.find("Labels=" + dashed(c) + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  // Saving the record moved its password into the store in readable form, and the record in the
  // view no longer holds one.
  EXPECT_EQ(passwords->entries[dashed(both->uuid)], "s3cret");
  EXPECT_TRUE(app->view().getRec(both->uuid)->password().empty());
  EXPECT_EQ(recordFile(onlyC), onlyCBefore);
  EXPECT_NE(plattest::readFile(labels + "/" + dashed(b) + ".lbl").find("Parent=" + dashed(a)),
            std::string::npos);
}

TEST_F(FavoritesFixture, ADeletedLabelLeavesEveryRecordAndTheSavedPasswordsStay) {
  start();
  // A chain A > B > C with D apart, so deleting A takes three labels and leaves one.
  const plat::Uuid a = create("A", kTop), b = create("B", a), c = create("C", b),
                   d = create("D", kTop);
  const vwr::ServerRecPtr r1 = record("one.example", {c, d});
  const vwr::ServerRecPtr r2 = record("two.example", {b});
  const vwr::ServerRecPtr r3 = record("three.example", {d});
  passwords->set(dashed(r1->uuid).c_str(), "kept");
  // A copy with the same id as r2 but with a password, put into the view in its place.
  vwr::ServerRecPtr carrying(new vwr::ServerRec(*r2));
  plat::MBuf stored;
  plat::ObfPasswd::obfuscate(stored, "carried");
  carrying->setPassword(stored.data(), stored.size());
  app->view().putUserRec(carrying);

  ASSERT_EQ(call("deleteLabel", args({V(hex32(a).c_str())})).kind, Reply::kSuccess);
  for (const plat::Uuid& u : {a, b, c}) EXPECT_FALSE(labelFile(u));
  EXPECT_TRUE(labelFile(d));
  // Neither record named A itself: r1 loses C and r2 loses B because those went with their
  // ancestor.
  EXPECT_EQ(labelsOf(r1), plat::UuidSet{d});
  EXPECT_TRUE(labelsOf(r2).empty());
  EXPECT_EQ(labelsOf(r3), plat::UuidSet{d});
  EXPECT_NE(recordFile(r1).find("Labels=" + dashed(d) + "\n"), std::string::npos);
  // A record left without labels has no Labels line.
  EXPECT_EQ(recordFile(r2).find("Labels"), std::string::npos) << recordFile(r2);
  EXPECT_EQ(recordFile(r2).find("carried"), std::string::npos);
  // The whole map is compared. The password of r1 survives the rewrite of its record, that of r2
  // has moved from the record into the store, and r3 has gained none.
  EXPECT_EQ(passwords->entries, (std::map<std::string, std::string>{
                                    {dashed(r1->uuid), "kept"}, {dashed(r2->uuid), "carried"}}));

  // A record a connection process sends back later with the deleted label
  // is saved without it.
  vwr::ServerRecPtr back(new vwr::ServerRec(*app->view().getRec(r3->uuid)));
  // C was not named in the delete but went with A, so ids of deleted descendants must be dropped
  // as well.
  back->labels = {c, d};
  app->saveRec(back);
  EXPECT_EQ(labelsOf(r3), plat::UuidSet{d});
  EXPECT_NE(recordFile(r3).find("Labels=" + dashed(d) + "\n"), std::string::npos);
}

}  // namespace
