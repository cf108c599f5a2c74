// The Builder's one dialog on Windows, made from the template IDD_BUILDER_DIALOG (builder.rc):
// Step 1 chooses the application folder, Step 2 the application executable inside it, "Create
// Orvane!" turns the two into a package in the start directory and "Quit" ends the program.
// Return presses the focused button, and in a field starts the creation (the dialog manager's
// default button); Esc and the close box quit.
#pragma once

#include <windows.h>

#include <string>

#include "builder/package_creation.h"
#include "builder/resource.h"
#include "ui/background_step.h"

class CBuilderDlg : private orvane::ui::UserInterface {
 public:
  explicit CBuilderDlg(HWND pParent = nullptr);

  // Shows the dialog and returns once it is closed: IDCANCEL, or -1 when it could not be shown.
  INT_PTR DoModal();

  // Copies the controls into the members (true) or the members into the controls (false).
  bool UpdateData(bool bSaveAndValidate = true);

  // Dialog data, bound to IDC_FOLDER, IDC_EXE and IDC_NOTICE by DoDataExchange.
  std::string m_strFolder;  // the application folder, as the folder chooser gave it
  std::string m_strExe;     // the application executable, as the file chooser gave it
  std::string m_strNotice;  // the text of the notice label
  // The current directory when the dialog was initialised, of any length: zip.exe is there and
  // the packages go there, however the current directory changes later.
  std::string m_szStartDir;

 protected:
  // IDR_MAINFRAME in the sizes of the task switcher and of the title bar.
  HICON m_hIcon;
  HICON m_hSmallIcon;

  void DoDataExchange(bool bSaveAndValidate);
  BOOL OnInitDialog();
  void OnBrowseFolder();  // Step 1
  void OnBrowseExe();     // Step 2
  void OnOK();            // package creation; never ends the dialog
  void OnPaint();         // the icon, while the dialog is minimised
  HCURSOR OnQueryDragIcon();

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam);

  // How the creation shows itself: message boxes owned by the dialog; while it packs and while
  // it removes the folder, a busy cursor, the step in the notice and, when the step lasts, the
  // progress window over the dialog. The step runs on a thread of its own, so the dialog keeps
  // repainting; it takes no input meanwhile, so that an impatient Return does not close the
  // message that follows unread, and no command (a click sent by another program included)
  // starts anything while a step runs.
  void Show(const orvane::ui::Message& message) override;
  void WhileBusy(std::string_view heading, const std::function<void()>& work) override;
  void UpdateProgress(const orvane::ui::Progress& progress) override;
  // The dialog uses choosers of its own, and shows progress in its notice.
  bool ChooseFileToOpen(const orvane::ui::OpenFileDialogOptions& options,
                        std::string* path) override;
  void ReportProgress(std::string_view line) override;

  HWND m_pParent;
  HWND m_hWnd = nullptr;
  bool m_bBusy = false;
  orvane::ui::CurrentBackgroundStep background_step_;
};
