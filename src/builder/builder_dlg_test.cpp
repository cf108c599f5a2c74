// The Builder's dialog on a private X server, its choosers and message boxes answered from a
// script (wx/testing.h), its creation run with the real zip.exe on real temporary folders.
#include "builder/builder_dlg.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/init.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "package/package_files.h"
#include "platform/filesystem.h"
#include "testsupport/private_display.h"
#include "testsupport/test_support.h"

// Failures of a scripted dialog are reported to the test, not in wx's blocking assert dialog;
// a dialog that was not expected is cancelled so that the test goes on.
class ReportingModalHook : public wxTestingModalHook {
 public:
  using wxTestingModalHook::wxTestingModalHook;

 protected:
  int Enter(wxDialog* dialog) override {
    int answer = wxTestingModalHook::Enter(dialog);
    return answer == wxID_NONE ? wxID_CANCEL : answer;
  }
  void ReportFailure(const wxString& message) override { ADD_FAILURE() << message.utf8_string(); }
};
#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS ReportingModalHook

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::ChangeCurrentDirectory;
using testing::DescribeTree;
using testing::MakeDirs;
using testing::TempDir;
using testing::WriteFile;

// One X server and one wx start per test program.
class DialogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    display_ = std::make_unique<testing::PrivateDisplay>();
    wxApp::SetInstance(new wxApp);
    static int argc = 1;
    static char name[] = "builder_dlg_test";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "wx could not open " << display_->name();
  }
  void TearDown() override {
    wxEntryCleanup();
    display_.reset();
  }

 private:
  std::unique_ptr<testing::PrivateDisplay> display_;
};
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DialogEnvironment);

// The folder chooser answers with `path`, or is cancelled when `path` is empty.
class ChooseFolder : public wxExpectModalBase<wxDirDialog, ChooseFolder> {
 public:
  explicit ChooseFolder(std::string path) : path_(std::move(path)) {}

 protected:
  int OnInvoked(wxDirDialog* chooser) const override {
    EXPECT_EQ(chooser->GetMessage(), "Select the folder of the application you wish to compress:");
    if (path_.empty()) return wxID_CANCEL;
    // wxGTK's own SetPath only moves the GTK chooser; GetPath reads the base class's value.
    chooser->wxDirDialogBase::SetPath(path_);
    return wxID_OK;
  }

 private:
  std::string path_;
};

// The file chooser must open in `folder` (the home folder before a folder is chosen) with every
// file in view; it answers with `path`.
class ChooseFile : public wxExpectModalBase<wxFileDialog, ChooseFile> {
 public:
  ChooseFile(std::string folder, std::string path)
      : folder_(std::move(folder)), path_(std::move(path)) {}

 protected:
  int OnInvoked(wxFileDialog* chooser) const override {
    EXPECT_EQ(chooser->GetMessage(), "Select the program that starts the application");
    EXPECT_EQ(chooser->GetDirectory(), folder_);
    // Programs here have no extension: the filter in force at first shows every file.
    EXPECT_EQ(chooser->GetFilterIndex(), 0);
    EXPECT_EQ(chooser->GetWildcard().AfterFirst('|').BeforeFirst('|'), "*");
    EXPECT_TRUE(chooser->GetWildcard().Contains("All Files"));
    if (path_.empty()) return wxID_CANCEL;
    // GTK learns the chosen file only once its event loop has run.
    chooser->SetPath(path_);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (chooser->GetPath() != path_ && std::chrono::steady_clock::now() < give_up) wxYield();
    EXPECT_EQ(chooser->GetPath(), path_);
    return wxID_OK;
  }

 private:
  std::string folder_;
  std::string path_;
};

// A message box with this caption, text and icon.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
 public:
  ExpectMessage(std::string caption, std::string text, long icon)
      : caption_(std::move(caption)), text_(std::move(text)), icon_(icon) {}

 protected:
  int OnInvoked(wxMessageDialog* box) const override {
    EXPECT_EQ(box->GetCaption().utf8_string(), caption_);
    EXPECT_EQ(box->GetMessage().utf8_string(), text_);
    EXPECT_EQ(box->GetEffectiveIcon(), icon_);
    return wxID_OK;
  }

 private:
  std::string caption_;
  std::string text_;
  long icon_;
};

std::vector<std::string> EntriesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The success message, whose text names the archive, which holds the second of packing: the
// text is kept for the test to check once the archive is known.
class ExpectSuccess : public wxExpectModalBase<wxMessageDialog, ExpectSuccess> {
 public:
  explicit ExpectSuccess(std::string* text) : text_(text) {}

 protected:
  int OnInvoked(wxMessageDialog* box) const override {
    EXPECT_EQ(box->GetCaption(), "Orvane");
    EXPECT_EQ(box->GetEffectiveIcon(), wxICON_NONE);
    *text_ = box->GetMessage().utf8_string();
    return wxID_OK;
  }

 private:
  std::string* text_;
};

ExpectMessage Incomplete() {
  return ExpectMessage("Orvane", "Complete Step 1 and Step 2 above.", wxICON_INFORMATION);
}
ExpectMessage OutsideFolder() {
  return ExpectMessage("Error",
                       "You must select a file that is in the same folder as the "
                       "application!",
                       wxICON_ERROR);
}

class BuilderDlgTest : public ::testing::Test {
 protected:
  BuilderDlgTest()
      : start_(root_ / "start dir"),
        folder_(root_ / "Movie"),
        executable_(folder_ + "/movie maker"),
        sibling_(root_ / "Movie Maker") {
    MakeDirs(start_);
    WriteFile(executable_, "#!/bin/sh\n", 0755);
    WriteFile(folder_ + "/clips/intro.txt", "intro\n");
    WriteFile(sibling_ + "/moviemk", "#!/bin/sh\n", 0755);
    EXPECT_TRUE(platform::CurrentDirectory(&test_dir_).ok());
    // The dialog takes its start directory from the current directory when it is initialised.
    EXPECT_TRUE(ChangeCurrentDirectory(start_));
    dlg_.InitDialog();
  }
  ~BuilderDlgTest() override { ChangeCurrentDirectory(test_dir_); }

  // A click on the button `id`, which goes up to the dialog as a real one does.
  static void Click(CBuilderDlg& dlg, int id) {
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dlg.FindWindow(id));
    dlg.FindWindow(id)->ProcessWindowEvent(click);
  }
  void Click(int id) { Click(dlg_, id); }
  std::string FieldText(int id) {
    return static_cast<wxTextCtrl*>(dlg_.FindWindow(id))->GetValue().utf8_string();
  }

  TempDir root_;
  const std::string start_;
  const std::string folder_;
  const std::string executable_;
  const std::string sibling_;
  std::string test_dir_;
  CBuilderDlg dlg_;
};

TEST_F(BuilderDlgTest, ShowsTheTemplateControlsInTabOrder) {
  struct Control {
    int id;  // wxID_ANY for the unnamed labels
    int x, y, width, height;
    std::string text;
  };
  const Control controls[] = {
      {wxID_ANY, 7, 7, 236, 18,
       "Orvane lets you compress complete applications into a single file, and uncompress them "
       "on-the-fly when you execute them."},
      {wxID_ANY, 7, 27, 236, 17,
       "Step 1: Choose the program folder of the application you wish to compress.\n"
       "eg. /opt/Movie Maker"},
      {IDC_FOLDER, 7, 45, 196, 14, ""},
      {IDC_BROWSE_FOLDER, 204, 45, 39, 14, "&Browse..."},
      {wxID_ANY, 7, 61, 236, 24,
       "Step 2: Choose the executable file for the application, i.e. the program which is to be "
       "launched when the package is uncompressed.\n"
       "eg. /opt/Movie Maker/moviemk"},
      {IDC_EXE, 7, 86, 196, 14, ""},
      {IDC_BROWSE_EXE, 204, 86, 39, 14, "B&rowse..."},
      {wxID_OK, 130, 103, 55, 14, "&Create Orvane!"},
      {wxID_CANCEL, 188, 103, 55, 14, "&Quit"},
      {IDC_NOTICE, 7, 103, 121, 14, "Run packages with ovlaunch."},
  };
  EXPECT_EQ(dlg_.GetTitle(), "Orvane");
  EXPECT_EQ(dlg_.GetClientSize(), dlg_.ConvertDialogToPixels(wxSize(250, 124)));
  EXPECT_FALSE(dlg_.HasFlag(wxMINIMIZE_BOX));
  EXPECT_FALSE(dlg_.HasFlag(wxMAXIMIZE_BOX));
  EXPECT_TRUE(dlg_.HasFlag(wxCLOSE_BOX));

  const wxWindowList& children = dlg_.GetChildren();
  ASSERT_EQ(children.size(), std::size(controls));
  auto child = children.begin();
  for (const Control& expected : controls) {
    wxWindow* control = *child++;
    SCOPED_TRACE(expected.text);
    if (expected.id != wxID_ANY) {
      EXPECT_EQ(control->GetId(), expected.id);
    }
    EXPECT_EQ(control->GetPosition(), dlg_.ConvertDialogToPixels(wxPoint(expected.x, expected.y)));
    EXPECT_EQ(control->GetSize(),
              dlg_.ConvertDialogToPixels(wxSize(expected.width, expected.height)));
    if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) {
      EXPECT_FALSE(edit->IsEditable());
      // GTK draws a read-only field as one that takes typing, unless its background says so.
      EXPECT_EQ(edit->GetBackgroundColour(), dlg_.GetBackgroundColour());
      EXPECT_EQ(edit->GetValue(), expected.text);
    } else {
      // The first label is wrapped to its box by line breaks in place of blanks.
      wxString label = control->GetLabel();
      if (&expected == &controls[0]) label.Replace("\n", " ");
      EXPECT_EQ(label.utf8_string(), expected.text);
    }
  }
}

TEST_F(BuilderDlgTest, FolderChooserSetsTheFolderField) {
  wxTEST_DIALOG(Click(IDC_BROWSE_FOLDER), ChooseFolder(folder_));
  EXPECT_EQ(dlg_.m_strFolder, folder_);
  EXPECT_EQ(FieldText(IDC_FOLDER), folder_);

  wxTEST_DIALOG(Click(IDC_BROWSE_FOLDER), ChooseFolder(""));  // cancelled
  EXPECT_EQ(dlg_.m_strFolder, folder_);
  EXPECT_EQ(FieldText(IDC_FOLDER), folder_);
}

TEST_F(BuilderDlgTest, FileChooserTakesOnlyFilesInsideTheFolder) {
  // Before Step 1 no folder limits the choice (the creation checks the pair again).
  wxTEST_DIALOG(Click(IDC_BROWSE_EXE),
                ChooseFile(platform::HomeDirectory(), sibling_ + "/moviemk"));
  EXPECT_EQ(dlg_.m_strExe, sibling_ + "/moviemk");

  wxTEST_DIALOG(Click(IDC_BROWSE_FOLDER), ChooseFolder(folder_));
  wxTEST_DIALOG(Click(IDC_BROWSE_EXE), ChooseFile(folder_, executable_));
  EXPECT_EQ(dlg_.m_strExe, executable_);
  EXPECT_EQ(FieldText(IDC_EXE), executable_);

  // "Movie Maker" begins like "Movie" but is another folder.
  wxTEST_DIALOG(Click(IDC_BROWSE_EXE), ChooseFile(folder_, sibling_ + "/moviemk"), OutsideFolder());
  EXPECT_EQ(dlg_.m_strExe, executable_);

  wxTEST_DIALOG(Click(IDC_BROWSE_EXE), ChooseFile(folder_, ""));  // cancelled
  EXPECT_EQ(FieldText(IDC_EXE), executable_);
}

TEST_F(BuilderDlgTest, CreateMakesThePackageAndRemovesTheFolder) {
  testing::CopyPrograms(start_, {"zip.exe"});
  wxTEST_DIALOG(Click(IDC_BROWSE_FOLDER), ChooseFolder(folder_));
  wxTEST_DIALOG(Click(IDC_BROWSE_EXE), ChooseFile(folder_, executable_));
  std::string tree = DescribeTree(folder_);
  EXPECT_TRUE(ChangeCurrentDirectory(root_.path()));  // choosers may move it

  std::string archive_prefix = start_ + "/" + FlattenFolderName(folder_) + "-";
  std::string shown;
  wxTEST_DIALOG(Click(wxID_OK), ExpectSuccess(&shown));

  std::string archive;
  for (const fs::directory_entry& entry : fs::directory_iterator(start_)) {
    if (entry.path().extension() == ".ov") archive = entry.path().string();
  }
  ASSERT_TRUE(archive.starts_with(archive_prefix)) << archive;
  EXPECT_EQ(shown, "Successfully created:\n1. " + archive + "\n2. " + archive +
                       "2\n\nNote: Both files are required for operation.");
  EXPECT_EQ(testing::ReadFile(archive + "2"), folder_ + "\r\n" + executable_ + "\r\n");
  EXPECT_EQ(testing::InfoZipTree(archive), tree);
  EXPECT_FALSE(fs::exists(folder_));

  // The current directory never moves; the dialog stays as it was.
  std::string current;
  EXPECT_TRUE(platform::CurrentDirectory(&current).ok());
  EXPECT_EQ(current, root_.path());
  EXPECT_EQ(FieldText(IDC_FOLDER), folder_);
  EXPECT_EQ(FieldText(IDC_EXE), executable_);
  EXPECT_EQ(dlg_.FindWindow(IDC_NOTICE)->GetLabel(), "Run packages with ovlaunch.");
}

// The executable is checked against the folder again at creation: either may have been chosen
// last. Nothing is written and the folder stays.
TEST_F(BuilderDlgTest, CreateChecksTheExecutableAgainstTheFolder) {
  testing::CopyPrograms(start_, {"zip.exe"});
  std::string tree = DescribeTree(folder_);

  wxTEST_DIALOG(Click(wxID_OK), Incomplete());

  // The executable first, then a folder that does not hold it.
  wxTEST_DIALOG(Click(IDC_BROWSE_EXE),
                ChooseFile(platform::HomeDirectory(), sibling_ + "/moviemk"));
  wxTEST_DIALOG(Click(IDC_BROWSE_FOLDER), ChooseFolder(folder_));
  wxTEST_DIALOG(Click(wxID_OK), OutsideFolder());

  // Both chosen well, then the folder changed to a sibling whose name begins alike.
  wxTEST_DIALOG(Click(IDC_BROWSE_EXE), ChooseFile(folder_, executable_));
  wxTEST_DIALOG(Click(IDC_BROWSE_FOLDER), ChooseFolder(sibling_));
  wxTEST_DIALOG(Click(wxID_OK), OutsideFolder());

  EXPECT_EQ(DescribeTree(folder_), tree);
  EXPECT_EQ(EntriesIn(start_), std::vector<std::string>{"zip.exe"});
}

// A file that cannot start the application would fail only at the package's first launch: it is
// refused at creation, and nothing is written.
TEST_F(BuilderDlgTest, CreateRefusesAFileThatCannotStartTheApplication) {
  testing::CopyPrograms(start_, {"zip.exe"});
  const std::string notes = folder_ + "/notes.txt";
  WriteFile(notes, "read me\n", 0644);
  std::string tree = DescribeTree(folder_);
  wxTEST_DIALOG(Click(IDC_BROWSE_FOLDER), ChooseFolder(folder_));
  wxTEST_DIALOG(Click(IDC_BROWSE_EXE), ChooseFile(folder_, notes));

  wxTEST_DIALOG(Click(wxID_OK),
                ExpectMessage("Orvane",
                              "The file \"" + notes +
                                  "\" cannot start the application:\nhas no execute permission."
                                  "\nNothing was packed: choose the program that starts the "
                                  "application, then try again.\nProcess aborted!",
                              wxICON_ERROR));
  EXPECT_EQ(DescribeTree(folder_), tree);
  EXPECT_EQ(EntriesIn(start_), std::vector<std::string>{"zip.exe"});
}

TEST_F(BuilderDlgTest, CreateReportsAStartDirectoryThatIsGone) {
  testing::CopyPrograms(start_, {"zip.exe"});
  std::string tree = DescribeTree(folder_);
  std::string gone;
  CBuilderDlg dlg;
  {
    TempDir elsewhere;
    gone = elsewhere.path();
    EXPECT_TRUE(ChangeCurrentDirectory(gone));
    dlg.InitDialog();
    EXPECT_TRUE(ChangeCurrentDirectory(start_));
  }
  dlg.m_strFolder = folder_;
  dlg.m_strExe = executable_;
  dlg.UpdateData(false);

  wxTEST_DIALOG(Click(dlg, wxID_OK),
                ExpectMessage("Orvane",
                              "Unable to enter the start directory \"" + gone +
                                  "\":\nNo such file or directory\nProcess aborted!",
                              wxICON_ERROR));
  EXPECT_EQ(DescribeTree(folder_), tree);
  EXPECT_EQ(EntriesIn(start_), std::vector<std::string>{"zip.exe"});
}

// The shown window titled `title`, if any.
wxWindow* ShownWindow(const std::string& title) {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* top = static_cast<wxTopLevelWindow*>(window);
    if (top->IsShown() && top->GetTitle().utf8_string() == title) return top;
  }
  return nullptr;
}

// While zip.exe packs, the dialog runs on: it takes no input, its notice names the step, and the
// progress window shows the figures that zip.exe reports. This zip.exe reports, then waits until
// the test has seen all that, then packs for real; a dialog that stopped while it packs would
// never see it, and this zip.exe fails after half a minute.
TEST_F(BuilderDlgTest, WhilePackingTheDialogRunsOnAndShowsTheProgress) {
  WriteFile(start_ + "/zip.exe",
            "#!/bin/sh\n"
            "printf '2 5 1024 4096\\n' >&\"$ORVANE_PROGRESS_FD\"\n"
            "for i in $(seq 300); do\n"
            "  if [ -e '" +
                start_ + "/release' ]; then exec '" + testing::BinDir() +
                "/zip.exe' \"$@\"; fi\n"
                "  sleep 0.1\n"
                "done\n"
                "exit 1\n",
            0755);
  dlg_.m_strFolder = folder_;
  dlg_.m_strExe = executable_;
  dlg_.UpdateData(false);
  dlg_.wxDialog::Show();  // (the dialog's Show shows messages)

  std::vector<std::string> seen;
  wxTimer watcher;
  watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxWindow* progress = ShownWindow("Compressing application...");
    if (progress == nullptr) return;
    watcher.Stop();
    seen.push_back(dlg_.IsEnabled() ? "dialog enabled" : "dialog disabled");
    seen.push_back(dlg_.FindWindow(IDC_NOTICE)->GetLabel().utf8_string());
    for (wxWindow* child : progress->GetChildren()) {
      if (!child->GetLabel().empty()) seen.push_back(child->GetLabel().utf8_string());
    }
    WriteFile(start_ + "/release", "");
  });
  watcher.Start(20);
  std::string shown;
  wxTEST_DIALOG(Click(wxID_OK), ExpectSuccess(&shown));
  dlg_.wxDialog::Hide();

  EXPECT_EQ(seen, (std::vector<std::string>{"dialog disabled", "Compressing application...",
                                            "Compressing application...",
                                            "2 of 5 files, 1.0 KiB of 4.0 KiB"}));
  EXPECT_TRUE(dlg_.IsEnabled());
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_EQ(ShownWindow("Compressing application..."), nullptr);
}

}  // namespace
}  // namespace orvane
