/*
 * Checks how FileConfig loads parameter files and writes them back, using real files in scratch
 * folders. Reading sets parameters at a given priority, saving and removing edit a single entry,
 * and update writes what differs between two configurations. Names match without regard to case. A
 * missing file is an error when reading, but a plain starting point when saving.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "LogCapture.h"
#include "ScratchDir.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/FilePtr.h"
#include "plat/Time.h"
#include "plat/unix/FileConfig.h"

namespace {

using plattest::readFile;
using plattest::writeFile;

// The parameters are given the address of config, so config must stay the first member: it is then
// built before them and destroyed after them.
struct Params {
  plat::Configuration config{"Prog"};
  plat::StringParameter colour{"Colour", "A text.", "none", false, &config};
  plat::IntParameter size{"Size", "A number.", 1, false, &config};
};

// Puts the file's time a day back, so that a rewrite would show as a clearly newer time.
void ageFile(const std::string& path) {
  plat::fileSetTime(path.c_str(), plat::timeNow() - plat::kTicksPerDay);
}

TEST(FileConfig, ReadSetsTheValuesAtThePriorityAndLogsTheFile) {
  plattest::ScratchDir dir;
  // The unknown name is passed over without an exception, and the spaces around "size" and its
  // value do no harm.
  writeFile(dir / "prog", "Colour=red\nUnknown=1\n  size = 3 \n");
  Params p;
  plat::test::LogCapture capture("FileConfig");
  plat::FileConfig::read(p.config, (dir / "prog").c_str(), 30);
  EXPECT_STREQ(p.colour.get(), "red");
  EXPECT_EQ(p.colour.getPriority(), 30);
  EXPECT_EQ(capture.textsFrom("FileConfig"),
            (std::vector<std::string>{"Looking for Prog config in " + dir / "prog",
                                      "Reading Prog config from " + dir / "prog"}));
  EXPECT_THROW(plat::FileConfig::read(p.config, (dir / "none").c_str(), 10), plat::SystemException);
}

TEST(FileConfig, SaveValueCreatesReplacesAndKeepsOtherLines) {
  plattest::ScratchDir dir;
  std::string path = dir / "prog";
  plat::FileConfig::saveValue(path.c_str(), "name", "value", plat::FilePtr::kPrivate);
  EXPECT_EQ(readFile(path), "name=value\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A line break in the value is stored as the two characters \n, because a real one would end the
  // entry and start another.
  plat::FileConfig::saveValue(path.c_str(), "Other", "a\nb", 0);
  // This finds the entry "name" despite the capitals, replaces it and takes over the new spelling.
  plat::FileConfig::saveValue(path.c_str(), "NAME", "new", 0);
  EXPECT_EQ(readFile(path), "NAME=new\nOther=a\\nb\n");

  plat::FileConfig::removeValue(path.c_str(), "other", 0);
  EXPECT_EQ(readFile(path), "NAME=new\n");
  // Removing from a file that does not exist must neither fail nor create it.
  plat::FileConfig::removeValue((dir / "missing").c_str(), "x", 0);
  EXPECT_FALSE(plat::pathExists((dir / "missing").c_str()));
}

TEST(FileConfig, UpdateWritesOnlyWhatDiffersFromTheReference) {
  plattest::ScratchDir dir;
  std::string path = dir / "prog";
  Params current, reference;
  plat::FileConfig::update(current.config, path.c_str(), reference.config, 0);
  EXPECT_FALSE(plat::pathExists(path.c_str())) << "nothing differed, nothing written";

  // Size=1 equals the default, yet the line stays: update does not strip entries that are already
  // there, nor unknown ones such as Keep.
  writeFile(path, "Keep=this\nSize=1\n");
  ageFile(path);
  int64_t before = plat::fileGetTime(path.c_str());
  plat::FileConfig::update(current.config, path.c_str(), reference.config, 0);
  EXPECT_EQ(plat::fileGetTime(path.c_str()), before) << "an unchanged file is not rewritten";

  // Colour now differs from the reference, so it is the only entry added.
  current.colour.setParam("green", 10);
  plat::FileConfig::update(current.config, path.c_str(), reference.config, 0);
  EXPECT_EQ(readFile(path), "Colour=green\nKeep=this\nSize=1\n");
}

TEST(FileConfig, UpdateRewritesAliasNamesThroughTheirHandlers) {
  plattest::ScratchDir dir;
  std::string path = dir / "prog";
  Params current, reference;
  // The alias belongs to the current configuration only. Its old name must leave the file in the
  // same call that adds the changed Size.
  plat::ParameterAlias alias("OldColour", &current.colour, &current.config);
  writeFile(path, "OldColour=blue\n");
  current.size.setParam("2", 10);
  plat::FileConfig::update(current.config, path.c_str(), reference.config, 0);
  std::string text = readFile(path);
  EXPECT_EQ(text.find("OldColour"), std::string::npos) << text;
  EXPECT_NE(text.find("Size=2\n"), std::string::npos) << text;
}

TEST(FileConfig, MapsReadAndWriteWholeFiles) {
  plattest::ScratchDir dir;
  plat::ConfigMap map;
  map[plat::String("b")] = plat::String("2");
  map[plat::String("A")] = plat::String("1");
  plat::FileConfig::writeMap((dir / "m").c_str(), map, 0);
  EXPECT_EQ(readFile(dir / "m"), "A=1\nb=2\n");
  plat::ConfigMap back;
  plat::FileConfig::readMap((dir / "m").c_str(), back);
  EXPECT_EQ(back.size(), 2u);
  // The entry was written as "b", so finding it under "B" shows that the map's keys ignore case.
  EXPECT_STREQ(back[plat::String("B")].get(), "2");
  EXPECT_THROW(plat::FileConfig::readMap((dir / "none").c_str(), back), plat::SystemException);
}

TEST(FileConfig, ErrorsOtherThanAMissingFilePassOn) {
  plattest::ScratchDir dir;
  plat::mkDir((dir / "folder").c_str());
  // A folder cannot be opened as a file, and that failure must not be taken for a missing file.
  EXPECT_THROW(plat::FileConfig::saveValue((dir / "folder").c_str(), "a", "b", 0), plat::Exception);
}

}  // namespace
