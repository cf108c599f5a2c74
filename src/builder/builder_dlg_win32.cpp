/*
 * Runs the Builder's dialog on Windows directly on the dialog manager. DoModal passes the object's
 * pointer with the template, WM_INITDIALOG stores it in DWLP_USER, and DialogProc then routes
 * every later message to OnMessage. The members m_strFolder, m_strExe and m_strNotice mirror the
 * three controls through UpdateData, which the handlers call before reading them or after changing
 * them. OnOK hands the members and the start directory to CreatePackage, which reports back
 * through the UserInterface overrides. WhileBusy sets m_bBusy, which makes OnMessage drop commands
 * and show the wait cursor until the step has run.
 */
#include "builder/builder_dlg_win32.h"

// After windows.h, which they need.
#include <commdlg.h>
#include <shlobj.h>

#include "builder/builder_app_win32.h"
#include "platform/filesystem.h"
#include "platform/win32_text.h"
#include "ui/display_text.h"
#include "ui/message_box_win32.h"

namespace {

using orvane::platform::Narrow;
using orvane::platform::Widen;

const char kNotice[] = "Run packages with ovlaunch.";
const wchar_t kFolderChooserTitle[] = L"Select the folder of the application you wish to compress:";
// Programs and the scripts that Windows runs as programs.
const wchar_t kExecutableFilter[] =
    L"Executable Files (*.exe;*.bat;*.cmd)\0*.exe;*.bat;*.cmd\0All Files (*.*)\0*.*\0";
// Room for the longest path the system takes.
constexpr std::size_t kLongestPath = 32768;

// Sizes the buffer one past the length for the terminating null, then trims it to the count
// GetWindowTextW returns, so the result carries no trailing nulls.
std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  std::wstring text(GetWindowTextLengthW(control) + 1, L'\0');
  text.resize(GetWindowTextW(control, text.data(), static_cast<int>(text.size())));
  return Narrow(text);
}

void SetControlText(HWND dialog, int id, std::string_view text) {
  SetDlgItemTextW(dialog, id, Widen(text).c_str());
}

// Puts `window` in the middle of the work area of the screen it is on.
void CentreOnScreen(HWND window) {
  MONITORINFO screen{sizeof screen};
  // MONITOR_DEFAULTTOPRIMARY falls back to the primary screen for a window on none. For example, a
  // work area 1920 wide and a window 500 wide give a left edge of (1920 - 500) / 2 = 710.
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &screen);
  RECT place;
  GetWindowRect(window, &place);
  const RECT& area = screen.rcWork;
  SetWindowPos(window, nullptr,
               area.left + (area.right - area.left - (place.right - place.left)) / 2,
               area.top + (area.bottom - area.top - (place.bottom - place.top)) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HICON LoadProgramIcon(int size_metric) {
  int size = GetSystemMetrics(size_metric);
  // LR_SHARED leaves the icon to the system, so the handles are never destroyed here.
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                       IMAGE_ICON, size, size, LR_SHARED));
}

// The folder chooser opens at the folder chosen before, if any (`data` is its path).
int CALLBACK FolderChooserEvent(HWND chooser, UINT event, LPARAM, LPARAM data) {
  // BFFM_INITIALIZED arrives once the chooser is ready. TRUE tells BFFM_SETSELECTIONW that `data`
  // is a path string, not an item ID list.
  if (event == BFFM_INITIALIZED && data != 0) SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

// The icons are loaded here, before the dialog exists, and the notice starts as kNotice.
CBuilderDlg::CBuilderDlg(HWND pParent)
    : m_strNotice(kNotice),
      m_hIcon(LoadProgramIcon(SM_CXICON)),
      m_hSmallIcon(LoadProgramIcon(SM_CXSMICON)),
      m_pParent(pParent) {}

INT_PTR CBuilderDlg::DoModal() {
  // Passes `this` as the init parameter, so DialogProc can find the object. The call blocks until
  // EndDialog.
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_BUILDER_DIALOG), m_pParent,
                         DialogProc, reinterpret_cast<LPARAM>(this));
}

bool CBuilderDlg::UpdateData(bool bSaveAndValidate) {
  // Always reports success, because nothing is validated.
  DoDataExchange(bSaveAndValidate);
  return true;
}

void CBuilderDlg::DoDataExchange(bool bSaveAndValidate) {
  if (bSaveAndValidate) {
    m_strFolder = ControlText(m_hWnd, IDC_FOLDER);
    m_strExe = ControlText(m_hWnd, IDC_EXE);
    m_strNotice = ControlText(m_hWnd, IDC_NOTICE);
  } else {
    SetControlText(m_hWnd, IDC_FOLDER, m_strFolder);
    SetControlText(m_hWnd, IDC_EXE, m_strExe);
    SetControlText(m_hWnd, IDC_NOTICE, m_strNotice);
  }
}

INT_PTR CALLBACK CBuilderDlg::DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* dlg = reinterpret_cast<CBuilderDlg*>(lparam);
    // Messages that arrive before this one find DWLP_USER still zero and are left to the dialog
    // manager.
    SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
    dlg->m_hWnd = hwnd;
    return dlg->OnInitDialog();
  }
  auto* dlg = reinterpret_cast<CBuilderDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return dlg == nullptr ? FALSE : dlg->OnMessage(message, wparam, lparam);
}

INT_PTR CBuilderDlg::OnMessage(UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_COMMAND:
      // While a step runs, every command is dropped, IDCANCEL included, so neither Esc, the close
      // box nor a click sent by another program ends the dialog mid-step.
      if (m_bBusy || HIWORD(wparam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wparam)) {
        case IDC_BROWSE_FOLDER:
          OnBrowseFolder();
          return TRUE;
        case IDC_BROWSE_EXE:
          OnBrowseExe();
          return TRUE;
        case IDOK:
          OnOK();
          return TRUE;
        case IDCANCEL:
          // This is the dialog's only exit, since OnOK never ends it, so DoModal returns IDCANCEL.
          EndDialog(m_hWnd, IDCANCEL);
          return TRUE;
        case ID_HELP:
          theApp.OnHelp();
          return TRUE;
      }
      return FALSE;
    case WM_HELP:  // F1
      // F1 becomes the same command a help button sends, so it passes the busy check too.
      SendMessageW(m_hWnd, WM_COMMAND, ID_HELP, 0);
      return TRUE;
    case WM_PAINT:
      if (!IsIconic(m_hWnd)) return FALSE;  // the dialog manager paints the dialog
      OnPaint();
      return TRUE;
    case WM_QUERYDRAGICON:  // answered by the result itself, as few dialog messages are
      return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
    case WM_SETCURSOR:
      if (!m_bBusy) return FALSE;
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      // A dialog procedure gives its real answer through DWLP_MSGRESULT. TRUE keeps the default
      // handling from resetting the cursor.
      SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
      return TRUE;
  }
  return FALSE;
}

BOOL CBuilderDlg::OnInitDialog() {
  // Fills the controls from the members, so the notice shows kNotice.
  UpdateData(false);
  CentreOnScreen(m_hWnd);
  SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
  // Left empty when unreadable: creation then reports that the start directory cannot be
  // entered, and nothing is done.
  m_szStartDir.clear();
  (void)orvane::platform::CurrentDirectory(&m_szStartDir);
  // TRUE lets the dialog manager focus the first tab stop, the folder field.
  return TRUE;
}

void CBuilderDlg::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(m_hWnd, &client);
  // The +1 rounds the halving up. For example, a 300x100 client area and a 32-pixel icon give x =
  // 269 / 2 = 134 and y = 69 / 2 = 34.
  DrawIcon(dc, (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2,
           (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2, m_hIcon);
  EndPaint(m_hWnd, &paint);
}

HCURSOR CBuilderDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CBuilderDlg::OnBrowseFolder() {
  // `start` must outlive SHBrowseForFolderW, because only its pointer goes into lParam for
  // FolderChooserEvent.
  std::wstring start = Widen(m_strFolder);
  BROWSEINFOW chooser{};
  chooser.hwndOwner = m_hWnd;
  chooser.lpszTitle = kFolderChooserTitle;
  chooser.lpfn = FolderChooserEvent;
  chooser.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&chooser);
  if (item == nullptr) return;
  // With this buffer, SHGetPathFromIDListEx can return paths longer than MAX_PATH.
  std::wstring folder(kLongestPath, L'\0');
  bool is_folder =
      SHGetPathFromIDListEx(item, folder.data(), static_cast<DWORD>(folder.size()), GPFIDL_DEFAULT);
  // The item list belongs to the caller and is freed whether or not it named a folder.
  CoTaskMemFree(item);
  if (!is_folder) return;  // an item that is no folder of the file system
  // c_str() stops at the first null, dropping the unused part of the buffer.
  m_strFolder = Narrow(folder.c_str());
  UpdateData(false);
}

void CBuilderDlg::OnBrowseExe() {
  // Reads the fields first, so the chooser opens in the folder shown and the check below tests
  // that same folder.
  UpdateData(true);
  std::wstring initial_dir = Widen(m_strFolder);
  std::wstring chosen(kLongestPath, L'\0');
  OPENFILENAMEW chooser{};
  chooser.lStructSize = sizeof chooser;
  chooser.hwndOwner = m_hWnd;
  chooser.lpstrFilter = kExecutableFilter;
  chooser.nFilterIndex = 1;
  chooser.lpstrFile = chosen.data();
  chooser.nMaxFile = static_cast<DWORD>(chosen.size());
  // An empty folder leaves the starting directory to the system.
  chooser.lpstrInitialDir = initial_dir.empty() ? nullptr : initial_dir.c_str();
  // The process's current directory stays where it is: nothing of ours depends on it.
  chooser.Flags =
      OFN_EXPLORER | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&chooser)) return;
  std::string executable = Narrow(chosen.c_str());
  // On refusal, m_strExe and the field keep their earlier value.
  if (!orvane::MayChooseExecutable(m_strFolder, executable)) {
    Show(orvane::ExecutableOutsideFolderMessage());
    return;
  }
  m_strExe = executable;
  UpdateData(false);
}

void CBuilderDlg::OnOK() {
  // Uses the directory recorded at initialisation, not the current one. The dialog stays open
  // whatever the outcome.
  UpdateData(true);
  orvane::CreatePackage(m_szStartDir, m_strFolder, m_strExe, *this);
}

void CBuilderDlg::Show(const orvane::ui::Message& message) {
  orvane::ui::ShowOwnedMessageBox(m_hWnd, message.caption, message.text, message.icon);
}

void CBuilderDlg::WhileBusy(std::string_view heading, const std::function<void()>& work) {
  // m_bBusy is set before anything else and cleared last, so commands arriving at any point of the
  // step are dropped.
  m_bBusy = true;
  HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  SetControlText(m_hWnd, IDC_NOTICE, heading);
  // Run is handed a callback that shows the progress window for the step after
  // kProgressWindowDelay.
  background_step_.Run(heading, work, [](orvane::ui::BackgroundStep& step) {
    orvane::ui::ShowProgressWindow(step, orvane::ui::kProgressWindowDelay);
  });
  // Restores the notice from m_strNotice rather than from the control, so the heading and any
  // ReportProgress lines written meanwhile are replaced.
  SetControlText(m_hWnd, IDC_NOTICE, m_strNotice);
  SetCursor(cursor);
  m_bBusy = false;
}

void CBuilderDlg::UpdateProgress(const orvane::ui::Progress& progress) {
  background_step_.Update(progress.counts);
}

bool CBuilderDlg::ChooseFileToOpen(const orvane::ui::OpenFileDialogOptions&, std::string*) {
  return false;  // nothing asks: Step 1 and Step 2 have choosers of their own
}

void CBuilderDlg::ReportProgress(std::string_view line) {
  // Writes only the control, leaving m_strNotice for WhileBusy to restore.
  SetControlText(m_hWnd, IDC_NOTICE, orvane::ui::DisplayText(line));
}
