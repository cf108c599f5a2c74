// The real UnOV program. Without a display it stops at once. On a private X server (Xvfb) its
// notice, its file dialog and its error box are answered with xdotool as a user would, and the
// real unzip.exe restores a package made with Info-ZIP's zip. Every path here holds blanks.
// The file dialog's settings, which a screen does not show reliably, are checked in-process.
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "package/package_files.h"
#include "testsupport/program_test_names.h"
#include "testsupport/test_support.h"
#include "testsupport/window_driver.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing::program_test_names;
using testing::BackgroundProgram;
using testing::DescribeTree;
using testing::Input;

constexpr char kDialogTitle[] = "Select the Orvane you wish to uncompress";
constexpr char kRestored[] = "Uncompressing application...\nDone.\n";

// A package in "my packages" for the application folder "apps/My App", which does not exist yet;
// unzip.exe lies in "start dir".
class UnovTest : public ::testing::Test {
 protected:
  UnovTest()
      : start_(root_ / "start dir"),
        folder_(root_ / "apps/My App"),
        archive_(root_ / "my packages/My App-42.ov") {
    MakeDirs(start_);
    testing::CopyPrograms(start_, {"unzip.exe"});
    MakeDirs(root_ / "apps");
    WriteFile(source_ / "run app", "#!/bin/sh\necho hello\n", 0755);
    WriteFile(source_ / "data/settings.ini", "volume=3\n");
    MakeDirs(source_ / "empty");
    MakeDirs(root_ / "my packages");
    ProgramResult packed = RunProgram("/usr/bin/zip", {"-q", "-r", "-y", archive_, "."},
                                      {.working_dir = source_.path()});
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    EXPECT_TRUE(WriteCompanionFile(archive_ + "2", folder_, folder_ + "/run app").ok());
  }

  TempDir root_;     // everything the program may see and touch
  TempDir source_;   // the application folder as it was packed
  TempDir scratch_;  // the program's home folder, outside root_
  const std::string start_;
  const std::string folder_;
  const std::string archive_;
};

TEST_F(UnovTest, WithoutADisplayItSaysWhyOnStandardErrorAndTouchesNothing) {
  struct Case {
    std::string display;
    std::string reason;
  };
  for (const Case& c :
       {Case{"", "no graphical display is available (DISPLAY is not set)"},
        Case{":4711", "the display could not be opened (check DISPLAY and xauth)"}}) {
    SCOPED_TRACE(c.display);
    std::string before = DescribeTree(root_.path());

    ProgramResult result = RunProgram(
        testing::BinDir() + "/UnOV", {},
        {.working_dir = start_, .env = {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", ""}}});

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "Fatal Error: the graphical interface could not start: " + c.reason + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(DescribeTree(root_.path()), before);
  }
}

class UnovOnDisplayTest : public UnovTest {
 protected:
  // One server for the suite: the in-process dialogs below keep their connection to it.
  static void SetUpTestSuite() { driver_ = new testing::WindowDriver; }
  static void TearDownTestSuite() {
    delete driver_;
    driver_ = nullptr;
  }

  void SetUp() override { ASSERT_NE(driver_, nullptr) << "the private X server did not start"; }

  // Starts UnOV in the start directory on the private display.
  void StartUnov() {
    unov_ = std::make_unique<BackgroundProgram>(
        testing::BinDir() + "/UnOV", std::vector<std::string>{},
        testing::RunOptions{.working_dir = start_, .env = {{"HOME", scratch_.path()}}});
  }

  // Waits for the window titled `title` and sends `input` until it has closed.
  void CloseWith(const std::string& title, const Input& input) {
    ASSERT_TRUE(driver_->CloseWith(title, input)) << "UnOV " << unov_->Describe();
  }

  void CloseNotice() { CloseWith("UnOV", Input().Keys({"Return"})); }

  // Types `name` into the file dialog's location field and opens it. Ctrl+L opens that field;
  // typing into the file list instead would start a search.
  void ChooseInDialog(const std::string& name) {
    CloseWith(kDialogTitle, Input().Keys({"ctrl+l"}).Text(name).Keys({"Return"}));
  }

  std::unique_ptr<BackgroundProgram> unov_;
  static testing::WindowDriver* driver_;
};

testing::WindowDriver* UnovOnDisplayTest::driver_ = nullptr;

TEST_F(UnovOnDisplayTest, RestoresThePackageChosenInTheDialog) {
  std::string package_before = DescribeTree(root_ / "my packages");
  StartUnov();

  CloseNotice();
  ChooseInDialog(archive_);  // browsed away from the start directory, to the package
  CloseWith("UnOV", Input().Keys({"Return"}));  // the closing message

  EXPECT_EQ(unov_->Wait(30s), 0) << unov_->Err();
  EXPECT_NE(unov_->Err().find(kRestored), std::string::npos) << unov_->Err();
  EXPECT_EQ(DescribeTree(folder_), DescribeTree(source_.path()));
  EXPECT_EQ(DescribeTree(root_ / "my packages"), package_before);
}

TEST_F(UnovOnDisplayTest, TypedNameOpensTheOvFileInTheStartDirectory) {
  fs::rename(archive_, start_ + "/pkg.ov");
  fs::rename(archive_ + "2", start_ + "/pkg.ov2");
  // GTK may or may not complete "pkg" to "pkg.ov" before Return arrives. With a file "pkg"
  // present it accepts the typed name either way, and the default extension then opens pkg.ov.
  WriteFile(start_ + "/pkg", "not a package\n");
  StartUnov();

  CloseNotice();
  ChooseInDialog("pkg");
  CloseWith("UnOV", Input().Keys({"Return"}));  // the closing message

  EXPECT_EQ(unov_->Wait(30s), 0) << unov_->Err();
  EXPECT_NE(unov_->Err().find(kRestored), std::string::npos) << unov_->Err();
  EXPECT_EQ(DescribeTree(folder_), DescribeTree(source_.path()));
}

TEST_F(UnovOnDisplayTest, CancellingTheDialogTouchesNothing) {
  std::string before = DescribeTree(root_.path());
  StartUnov();

  CloseNotice();
  CloseWith(kDialogTitle, Input().Keys({"Escape"}));

  EXPECT_EQ(unov_->Wait(30s), 0) << unov_->Err();
  EXPECT_EQ(unov_->Err().find("Uncompressing"), std::string::npos) << unov_->Err();
  EXPECT_EQ(DescribeTree(root_.path()), before);
}

// GTK's own first size for its file chooser is larger than a 1024x768 screen, as the private
// display's is.
TEST_F(UnovOnDisplayTest, TheDialogFitsTheScreen) {
  StartUnov();

  CloseNotice();
  testing::Window dialog;
  ASSERT_TRUE(driver_->WaitForWindow(kDialogTitle, &dialog)) << unov_->Describe();
  EXPECT_TRUE(driver_->WaitFor(driver_->WindowOnScreen(dialog)));
  CloseWith(kDialogTitle, Input().Keys({"Escape"}));

  EXPECT_EQ(unov_->Wait(30s), 0) << unov_->Err();
}

TEST_F(UnovOnDisplayTest, FolderErrorIsAMessageBox) {
  std::string missing_parent = root_ / "gone/My App";
  ASSERT_TRUE(WriteCompanionFile(archive_ + "2", missing_parent, missing_parent + "/run app").ok());
  std::string before = DescribeTree(root_.path());
  StartUnov();

  CloseNotice();
  ChooseInDialog(archive_);
  CloseWith("Orvane Launcher", Input().Keys({"Return"}));

  EXPECT_EQ(unov_->Wait(30s), 1) << unov_->Err();
  EXPECT_EQ(unov_->Err().find("Uncompressing"), std::string::npos) << unov_->Err();
  EXPECT_EQ(unov_->Err().find("Unable to create folder"), std::string::npos)
      << "shown, not printed";
  EXPECT_EQ(DescribeTree(root_.path()), before);
}

// Failures in scripted dialogs become test failures instead of a blocking assert dialog.
class FailingModalHook : public wxTestingModalHook {
 public:
  using wxTestingModalHook::wxTestingModalHook;

 protected:
  void ReportFailure(const wxString& message) override { ADD_FAILURE() << message.utf8_string(); }
};
#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS FailingModalHook

// Checks the dialog's settings as UnOV asks for them, then picks `pick` (or cancels when empty).
class ExpectArchiveDialog : public wxExpectModalBase<wxFileDialog, ExpectArchiveDialog> {
 public:
  ExpectArchiveDialog(std::string initial_dir, std::string pick)
      : initial_dir_(std::move(initial_dir)), pick_(std::move(pick)) {}

 protected:
  int OnInvoked(wxFileDialog* dialog) const override {
    EXPECT_EQ(dialog->GetMessage().utf8_string(), kDialogTitle);
    EXPECT_EQ(dialog->GetWildcard().utf8_string(), "Orvane Files (*.ov)|*.ov");
    EXPECT_EQ(dialog->GetDirectory().utf8_string(), initial_dir_);
    EXPECT_FALSE(dialog->HasFlag(wxFD_SAVE));
    if (pick_.empty()) return wxID_CANCEL;
    // GTK takes a new path only while its event loop runs.
    dialog->SetPath(wxString::FromUTF8(pick_));
    for (auto end = std::chrono::steady_clock::now() + 5s;
         dialog->GetPath().utf8_string() != pick_ && std::chrono::steady_clock::now() < end;) {
      wxYield();
    }
    return wxID_OK;
  }

 private:
  std::string initial_dir_;
  std::string pick_;
};

class ArchiveDialogTest : public UnovOnDisplayTest {
 protected:
  void SetUp() override {
    UnovOnDisplayTest::SetUp();
    std::string why_not;
    ASSERT_TRUE(ui::StartDialogFramework(&why_not)) << why_not;
  }

  // The dialog as UnOV shows it, opened in the start directory.
  bool Choose(const std::string& pick, std::string* path) {
    ui::OpenFileDialogOptions options{.title = kDialogTitle,
                                      .filter_description = "Orvane Files (*.ov)",
                                      .filter_pattern = "*.ov",
                                      .default_extension = "ov",
                                      .initial_dir = start_};
    bool chosen = false;
    wxTEST_DIALOG(chosen = ui::ChooseFileToOpen(options, path), ExpectArchiveDialog(start_, pick));
    return chosen;
  }
};

TEST_F(ArchiveDialogTest, ANameWithoutExtensionStandsForTheOvFile) {
  WriteFile(start_ + "/pkg.ov", "");
  WriteFile(start_ + "/pkg", "");
  WriteFile(start_ + "/notes", "");
  struct Case {
    std::string pick;
    std::string path;
  };
  for (const Case& c : {Case{"pkg", "pkg.ov"}, Case{"pkg.ov", "pkg.ov"},
                        Case{"notes", "notes"}}) {  // no notes.ov: the file as chosen
    SCOPED_TRACE(c.pick);
    std::string path;
    EXPECT_TRUE(Choose(start_ + "/" + c.pick, &path));
    EXPECT_EQ(path, start_ + "/" + c.path);
  }
}

TEST_F(ArchiveDialogTest, CancelGivesNoPath) {
  std::string path = "untouched";
  EXPECT_FALSE(Choose("", &path));
  EXPECT_EQ(path, "untouched");
}

// Reads the text of a message box and closes it.
class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox> {
 public:
  explicit ExpectMessageBox(std::string* text) : text_(text) {}

 protected:
  int OnInvoked(wxMessageDialog* dialog) const override {
    *text_ = dialog->GetMessage().utf8_string();
    return wxID_OK;
  }

 private:
  std::string* text_;
};

// Paths are bytes: a folder name that is not UTF-8, or holds control characters, must still be
// shown, with those bytes written out, never as an empty box or cut at a NUL.
TEST_F(ArchiveDialogTest, MessageBoxShowsEveryByteOfAPath) {
  const char bytes[] = "Unable to create folder \"/opt/caf\xe9\0\x1b[2J\"";
  const std::string text(bytes, sizeof bytes - 1);
  std::string shown;
  wxTEST_DIALOG(ui::ShowMessageBox("Orvane Launcher", text, ui::MessageIcon::kError),
                ExpectMessageBox(&shown));
  EXPECT_EQ(shown, "Unable to create folder \"/opt/caf\\xe9\\x00\\x1b[2J\"");
}

}  // namespace
}  // namespace orvane
