// The Builder's one dialog: Step 1 chooses the application folder, Step 2 the application
// executable inside it, "Create Orvane!" turns the two into a package in the start directory and
// "Quit" ends the program. Enter presses the focused button, and in a field starts the creation;
// Esc and the close box quit.
#pragma once

#include <wx/dialog.h>
#include <wx/iconbndl.h>

#include <string>

#include "builder/package_creation.h"
#include "builder/resource.h"
#include "ui/background_step.h"

class wxKeyEvent;
class wxInitDialogEvent;

class CBuilderDlg : public wxDialog, private orvane::ui::UserInterface {
 public:
  explicit CBuilderDlg(wxWindow* pParent = nullptr);

  // Copies the controls into the members (true) or the members into the controls (false).
  bool UpdateData(bool bSaveAndValidate = true);

  // Dialog data, bound to IDC_FOLDER, IDC_EXE and IDC_NOTICE by DoDataExchange.
  std::string m_strFolder;  // the application folder, as the folder chooser gave it
  std::string m_strExe;     // the application executable, as the file chooser gave it
  std::string m_strNotice;  // the text of the notice label
  // The current directory when the dialog was initialised: zip.exe is there and the packages
  // go there, however the current directory changes later.
  std::string m_szStartDir;

 protected:
  wxIconBundle m_hIcon;

  void DoDataExchange(bool bSaveAndValidate);
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  void OnInitDialog(wxInitDialogEvent& event);
  void OnBrowseFolder(wxCommandEvent& event);  // Step 1
  void OnBrowseExe(wxCommandEvent& event);     // Step 2
  void OnOK(wxCommandEvent& event);            // package creation; never ends the dialog
  void OnCharHook(wxKeyEvent& event);

 private:
  void CreateTemplateControls();

  // How the creation shows itself: message boxes owned by the dialog; while it packs and while
  // it removes the folder, a busy cursor, the step in the notice and, when the step lasts, the
  // progress window over the dialog. The step runs on a thread of its own, so the dialog keeps
  // repainting; it takes no input meanwhile, so that an impatient Enter does not close the
  // message that follows unread.
  void Show(const orvane::ui::Message& message) override;
  void WhileBusy(std::string_view heading, const std::function<void()>& work) override;
  void UpdateProgress(const orvane::ui::Progress& progress) override;
  // The dialog uses choosers of its own, and shows progress in its notice.
  bool ChooseFileToOpen(const orvane::ui::OpenFileDialogOptions& options,
                        std::string* path) override;
  void ReportProgress(std::string_view line) override;

  orvane::ui::CurrentBackgroundStep background_step_;
};
