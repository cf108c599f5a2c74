// ovmenu run as a user runs it, on packages that ovpack made, with a menu of its own in a
// temporary data folder: the entry it makes is named and drawn as the application declares,
// passes desktop-file-validate, starts the package through the launcher, and goes again with
// --remove; bad input changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/program_test_names.h"
#include "testsupport/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace testing::program_test_names;
using testing::BinDir;

// A PNG's signature and the start of its header chunk, for a picture `size` pixels wide and
// high: what a menu needs to read of it.
std::string PngHeader(int size) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (int shift : {24, 16, 8, 0}) png += static_cast<char>(size >> shift & 0xff);
  return png + png.substr(16, 4) + std::string("\x08\x06\0\0\0", 5);
}

// The value of `key` in a desktop entry's text; empty when it has none.
std::string Value(const std::string& entry, const std::string& key) {
  std::size_t at = entry.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  return entry.substr(at, entry.find('\n', at) - at);
}

class MenuTest : public ::testing::Test {
 protected:
  MenuTest() {
    MakeDirs(packages_);
    MakeDirs(data_);
    WriteFile(folder_ + "/run app", "#!/bin/sh\necho ran > \"$HOME/ran.txt\"\n", 0755);
  }

  // Packs the application folder with ovpack: the package's archive file.
  std::string Pack() {
    ProgramResult packed = RunProgram(BinDir() + "/ovpack", {folder_, folder_ + "/run app"},
                                      {.working_dir = packages_});
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    for (const auto& file : fs::directory_iterator(packages_)) {
      if (file.path().extension() == ".ov") return file.path().string();
    }
    ADD_FAILURE() << "ovpack made no package";
    return "";
  }

  ProgramResult Menu(const std::vector<std::string>& arguments) {
    return RunProgram(BinDir() + "/ovmenu", arguments,
                      {.working_dir = packages_, .env = {{"XDG_DATA_HOME", data_}}});
  }

  // The entries the menu holds now, each "applications/NAME" or "icons/.../NAME".
  std::vector<std::string> MenuFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(data_)) {
      if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), data_).string());
    }
    return files;
  }

  std::string EntryText() const {
    for (const std::string& file : MenuFiles()) {
      if (file.ends_with(".desktop")) return ReadFile(data_ + "/" + file);
    }
    return "";
  }

  TempDir root_;
  const std::string packages_ = root_ / "my packages";
  const std::string data_ = root_ / "data";
  const std::string folder_ = root_ / "apps/Tool Box";
};

void ExpectValid(const std::string& entry_file) {
  if (!fs::exists("/usr/bin/desktop-file-validate")) {
    GTEST_SKIP() << "desktop-file-validate is not installed";
  }
  ProgramResult check = RunProgram("/usr/bin/desktop-file-validate", {entry_file});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");
}

TEST_F(MenuTest, EntryTakesTheDeclaredNameAndIconStartsThePackageAndGoesAgain) {
  WriteFile(folder_ + "/share/toolbox.desktop",
            "[Desktop Entry]\nType=Application\nName=Handy Tools\nName[de]=Werkzeug\n"
            "Icon=toolbox\nExec=run\n");
  WriteFile(folder_ + "/share/icons/32/toolbox.png", PngHeader(32));
  WriteFile(folder_ + "/share/icons/128/toolbox.png", PngHeader(128));
  const std::string archive = Pack();

  ProgramResult made = Menu({fs::path(archive).filename().string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_NE(made.err.find("\"Handy Tools\" is in your menu now"), std::string::npos) << made.err;

  std::vector<std::string> files = MenuFiles();
  ASSERT_EQ(files.size(), 2u);
  const std::string entry = EntryText();
  EXPECT_EQ(Value(entry, "Name"), "Handy Tools");
  // The largest picture, kept in the menu's own icon folder at its size.
  const std::string icon = Value(entry, "Icon");
  EXPECT_TRUE(icon.starts_with(data_ + "/icons/hicolor/128x128/apps/orvane-")) << icon;
  EXPECT_EQ(ReadFile(icon), PngHeader(128));
  EXPECT_EQ(Value(entry, "Exec"), "\"" + BinDir() + "/ovlaunch\" \"" + archive + "\"");
  for (const std::string& file : files) {
    if (file.ends_with(".desktop")) ExpectValid(data_ + "/" + file);
  }

  // The entry's command, as a desktop runs it (no character here needs more than the quotes).
  MakeDirs(root_ / "home");
  ProgramResult run =
      RunProgram("/bin/sh", {"-c", Value(entry, "Exec")},
                 {.working_dir = root_ / "home", .env = {{"HOME", root_ / "home"}}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadFile(root_ / "home/ran.txt"), "ran\n");

  // Removed by the package's path, also once the package is gone.
  fs::remove(archive);
  ProgramResult removed = Menu({"--remove", archive});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(MenuFiles(), std::vector<std::string>{});
  ProgramResult again = Menu({"--remove", archive});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.err.find("has no menu entry: nothing was removed"), std::string::npos)
      << again.err;
}

// Without a desktop entry the folder's name names the entry, and a picture named like the
// folder or the executable is its icon; a picture that is not what its name says gives the
// package icon, and the message says why.
TEST_F(MenuTest, UndeclaredNamesAndIconsFallBack) {
  struct Case {
    const char* name;
    std::string picture, content;
    std::string icon;  // how the Icon value begins
    std::string note;  // in the message
  };
  const Case cases[] = {
      {"named like the executable", "run app.svg", "<?xml version=\"1.0\"?>\n<svg/>\n",
       data_ + "/icons/hicolor/scalable/apps/orvane-", ""},
      {"named like the folder", "tool box.xpm", "/* XPM */\nstatic char *x[] = {\"16 16 2 1\",",
       data_ + "/icons/hicolor/16x16/apps/orvane-", ""},
      {"not a picture", "Tool Box.png", "just text\n", "application-x-orvane-package",
       "shows Orvane's package icon, as the application's own cannot be shown:\n"},
      {"no picture", "", "", "application-x-orvane-package", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(folder_ + "/run app", "#!/bin/sh\n", 0755);
    if (!c.picture.empty()) WriteFile(folder_ + "/" + c.picture, c.content);
    const std::string archive = Pack();

    ProgramResult made = Menu({archive});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    const std::string entry = EntryText();
    EXPECT_EQ(Value(entry, "Name"), "Tool Box");
    EXPECT_TRUE(Value(entry, "Icon").starts_with(c.icon)) << entry;
    if (!c.note.empty()) {
      EXPECT_NE(made.err.find(c.note), std::string::npos) << made.err;
      EXPECT_NE(made.err.find(c.picture + ": is not a PNG image."), std::string::npos) << made.err;
    }
    for (const std::string& file : MenuFiles()) {
      if (file.ends_with(".desktop")) ExpectValid(data_ + "/" + file);
    }

    EXPECT_EQ(Menu({"--remove", archive}).exit_code, 0);
    fs::remove(archive);
    fs::remove(archive + "2");
  }
}

TEST_F(MenuTest, BadInputIsNamedAndChangesNothing) {
  WriteFile(packages_ + "/text.ov", "not a zip archive\n");
  WriteFile(packages_ + "/text.ov2", folder_ + "\r\n" + folder_ + "/run app\r\n");
  // An empty zip archive: its end record alone.
  WriteFile(packages_ + "/alone.ov", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  struct Case {
    const char* archive;
    std::string message;
  };
  const Case cases[] = {
      {"absent.ov", "The package \"" + packages_ + "/absent.ov\" does not exist"},
      {"text.ov", "The file \"" + packages_ +
                      "/text.ov\" is not a zip archive, so it is no Orvane package.\n"},
      {"alone.ov", "Unable to read the package's companion file \"" + packages_ + "/alone.ov2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    ProgramResult result = Menu({c.archive});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Orvane Menu Entry: " + c.message), std::string::npos) << result.err;
    EXPECT_EQ(MenuFiles(), std::vector<std::string>{});
  }
  ProgramResult usage = Menu({"--remove"});
  EXPECT_EQ(usage.exit_code, 1);
  EXPECT_EQ(usage.err, "usage: ovmenu [--remove] <filename>\n");
}

}  // namespace
}  // namespace orvane
