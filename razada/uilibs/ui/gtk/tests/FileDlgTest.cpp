// The file panels' rules: allowed types and where a panel opens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/gtk/FileDlg.h"

namespace {

TEST(FileDlg, TypesWithOrWithoutDotsEachOnce) {
  struct Case {
    const char* text;
    std::vector<std::string> types;
  } cases[] = {
      {nullptr, {}},
      {"", {}},
      {"txt", {"txt"}},
      {".txt,log", {"txt", "log"}},
      {"txt, .log ,.txt,log", {"txt", "log"}},
      {",,.,", {}},
      {"tar.gz,.tar.gz", {"tar.gz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(ui::fileDlgTypes(c.text), c.types);
  }
}

TEST(FileDlg, InitialPathsOpenInTheirFolderWithTheirName) {
  char dir[] = "/tmp/filedlgXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string folder = dir;
  struct Case {
    std::string path, folder, name;
  } cases[] = {
      {folder + "/report.txt", folder, "report.txt"},
      {folder + "//sub/../report.txt", folder, "report.txt"},
      {"report.txt", "", "report.txt"},
      {"a/b/report.txt", "", "report.txt"},
      {folder, folder, ""},
      {folder + "/", folder, ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ui::FileDlgStart s = ui::fileDlgStart(c.path.c_str());
    EXPECT_EQ(s.folder, c.folder);
    EXPECT_EQ(s.name, c.name);
  }
  rmdir(dir);
}

}  // namespace
