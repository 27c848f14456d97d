// Label records and their files: the text form they share with the server
// records, what makes a file unreadable, and the order labels load in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <string>

#include "ScratchDir.h"
#include "cmisc/LabelStore.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "vwr/ServerRecStore.h"

namespace {

using cmisc::Label;
using cmisc::LabelPtr;
using cmisc::Labels;

int modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

plat::Uuid uuidOf(const char* text) {
  plat::Uuid u;
  plat::Uuid::parse(u, text);
  return u;
}

LabelPtr makeLabel(const char* name, const plat::Uuid& parent = plat::Uuid()) {
  LabelPtr l(new Label);
  l->ensureUuid();
  l->setField("Name", name);
  l->setParent(parent);
  return l;
}

struct LabelStoreFixture : testing::Test {
  plattest::ScratchDir dir;
  std::string folder = dir / "profile/LabelStore";
  cmisc::LabelStoreFile store{folder.c_str()};

  std::string file(const Label& l) { return folder + "/" + l.uuid.toString(true).get() + ".lbl"; }
  Labels load() {
    Labels out;
    store.loadAll(out);
    return out;
  }
};

TEST(Label, ParentFieldAndMemberGoTogether) {
  Label l;
  const plat::Uuid p = uuidOf("00112233-4455-6677-8899-aabbccddeeff");
  l.setField("PARENT", "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(l.parent, p);
  for (const char* bad : {"", "nope", "00112233445566778899aabbccddeeff00"}) {
    EXPECT_THROW(l.setField("Parent", bad), plat::Exception) << bad;
    EXPECT_EQ(l.parent, p) << "a refused value changes nothing";
  }
  l.setField("Parent", nullptr);
  EXPECT_EQ(l.parent, plat::Uuid());
  EXPECT_FALSE(l.hasField("Parent"));

  l.setParent(p);
  EXPECT_STREQ(l.getField("Parent"), "00112233-4455-6677-8899-aabbccddeeff");
  l.setField("Name", "Work");
  EXPECT_STREQ(l.name().get(), "Work");
  plat::SharedPtr<vwr::Syncable> c = l.clone();
  ASSERT_TRUE(dynamic_cast<Label*>(c.get()));
  EXPECT_TRUE(c->equals(l));
  EXPECT_EQ(static_cast<Label*>(c.get())->parent, p);
  l.setParent(plat::Uuid());
  EXPECT_FALSE(c->equals(l)) << "the copy kept the old parent";
}

TEST_F(LabelStoreFixture, SavesOwnerOnlyFilesThatLoadBackInUuidOrder) {
  LabelPtr top = makeLabel("Work");
  LabelPtr below = makeLabel("Servers", top->uuid);
  below->setField("Sequence", "7");
  store.saveAll({top, below});
  EXPECT_EQ(modeOf(dir / "profile"), 0700);
  EXPECT_EQ(modeOf(folder), 0700);
  EXPECT_EQ(modeOf(file(*below)), 0600);
  EXPECT_EQ(plattest::readFile(file(*below)),
            "Uuid=" + std::string(below->uuid.toString(true).get()) +
                "\nName=Servers\nParent=" + top->uuid.toString(true).get() + "\nSequence=7\n");
  EXPECT_EQ(plattest::readFile(file(*top)).find("Parent"), std::string::npos);

  // Saved twice: one file with the last content. Made top-level: no
  // "Parent" line.
  LabelPtr moved = below->copy();
  moved->setParent(plat::Uuid());
  moved->setField("Name", "Servers  ");
  store.save(*moved);
  Labels loaded = load();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_LT(loaded[0]->uuid, loaded[1]->uuid);
  const Label& back = *(loaded[0]->uuid == moved->uuid ? loaded[0] : loaded[1]);
  EXPECT_STREQ(back.name().get(), "Servers") << "blanks around a line are dropped";
  EXPECT_EQ(back.parent, plat::Uuid());
  EXPECT_STREQ(back.getField("Sequence"), "7") << "fields of others are kept";

  store.remove(*moved);
  store.remove(*moved);
  EXPECT_EQ(load().size(), 1u);
}

TEST_F(LabelStoreFixture, NamesWithLineBreaksAndBackslashesComeBackWhole) {
  LabelPtr l = makeLabel("two\nlines\r\\ and\\n");
  store.save(*l);
  EXPECT_NE(plattest::readFile(file(*l)).find("Name=two\\nlines\\r\\\\ and\\\\n\n"),
            std::string::npos);
  Labels loaded = load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_STREQ(loaded[0]->name().get(), "two\nlines\r\\ and\\n");
}

TEST_F(LabelStoreFixture, TheRecordStoreAndTheLabelStoreReadEachOthersFiles) {
  vwr::ServerRecStoreFile records(folder.c_str(), "lbl");
  LabelPtr parent = makeLabel("Parent");
  LabelPtr l = makeLabel("Child\nname", parent->uuid);
  store.save(*l);
  vwr::ServerRecs asRecords;
  records.loadAll(asRecords);
  ASSERT_EQ(asRecords.size(), 1u);
  EXPECT_EQ(asRecords[0]->uuid, l->uuid);
  EXPECT_STREQ(asRecords[0]->getField("Name"), "Child\nname");
  EXPECT_STREQ(asRecords[0]->getField("Parent"), parent->uuid.toString(true).get());

  // A record written by the record store is a label here.
  vwr::ServerRec rec;
  rec.ensureUuid();
  rec.setField("Name", "From records");
  rec.setField("Parent", parent->uuid.toString(false).get());
  ASSERT_TRUE(records.trySave(rec));
  Labels loaded = load();
  ASSERT_EQ(loaded.size(), 2u);
  const Label& other = *(loaded[0]->uuid == rec.uuid ? loaded[0] : loaded[1]);
  EXPECT_STREQ(other.name().get(), "From records");
  EXPECT_EQ(other.parent, parent->uuid);
}

TEST_F(LabelStoreFixture, UnreadableFilesAreSkippedAndTheOthersLoad) {
  LabelPtr good = makeLabel("Good");
  store.save(*good);
  const std::string id = "0f0e0d0c-0b0a-0908-0706-050403020100";
  struct Bad {
    const char* name;
    std::string content;
  } bad[] = {
      {"notauuid.lbl", "Uuid=" + id + "\nName=x\n"},
      {"0f0e0d0c0b0a09080706050403020100.lbl",
       "Uuid=" + std::string(good->uuid.toString(true).get()) + "\nName=wrong\n"},
      {"1f0e0d0c0b0a09080706050403020100.lbl", "Name=no identifier line\n"},
      {"2f0e0d0c0b0a09080706050403020100.lbl",
       "Uuid=2f0e0d0c0b0a09080706050403020100\nName=x\nParent=\n"},
      {"3f0e0d0c0b0a09080706050403020100.lbl",
       "Uuid=3f0e0d0c0b0a09080706050403020100\nName=x\nParent=elsewhere\n"},
      {"4f0e0d0c0b0a09080706050403020100.lbl",
       std::string("Uuid=4f0e0d0c0b0a09080706050403020100\0", 38)},
      {"5f0e0d0c0b0a09080706050403020100.tolmar", "Uuid=5f0e0d0c0b0a09080706050403020100\n"},
  };
  // A second name for the good label whose content is another's must not
  // change the good one, whichever the folder lists first.
  std::string undashed = good->uuid.toString(false).get();
  for (char& c : undashed) c = char(std::toupper(c));
  for (const Bad& b : bad) plattest::writeFile(folder + "/" + b.name, b.content);
  plattest::writeFile(folder + "/" + undashed + ".lbl", "Uuid=" + id + "\nName=Evil\n");
  // Upper-case names and extensions are names all the same.
  plattest::writeFile(folder + "/6F0E0D0C0B0A09080706050403020100.LBL",
                      "Uuid=6f0e0d0c0b0a09080706050403020100\nName=Loud\n");
  Labels loaded = load();
  ASSERT_EQ(loaded.size(), 2u);
  const bool goodFirst = loaded[0]->uuid == good->uuid;
  EXPECT_STREQ(loaded[goodFirst ? 0 : 1]->name().get(), "Good");
  EXPECT_STREQ(loaded[goodFirst ? 1 : 0]->name().get(), "Loud");

  // No folder at all: no labels.
  cmisc::LabelStoreFile nowhere((dir / "missing").c_str());
  Labels none;
  nowhere.loadAll(none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
