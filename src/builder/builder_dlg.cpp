#include "builder/builder_dlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

// After wx/stattext.h, which it would otherwise keep from declaring wxStaticText.
#include <wx/generic/stattextg.h>

#include "ui/file_chooser_gtk.h"
#include "platform/filesystem.h"
#include "ui/display_text.h"

namespace {

using orvane::ui::MessageIcon;

const char kIntro[] =
    "Orvane lets you compress complete applications into a single file, and uncompress them "
    "on-the-fly when you execute them.";
const char kStep1[] =
    "Step 1: Choose the program folder of the application you wish to compress.\n"
    "eg. /opt/Movie Maker";
const char kStep2[] =
    "Step 2: Choose the executable file for the application, i.e. the program which is to be "
    "launched when the package is uncompressed.\n"
    "eg. /opt/Movie Maker/moviemk";
const char kNotice[] = "Run packages with ovlaunch.";
const char kFolderChooserTitle[] = "Select the folder of the application you wish to compress:";
const char kExecutableChooserTitle[] = "Select the program that starts the application";
// Programs here have no extension, so the filter in force at first must show every file.
const char kExecutableFilter[] = "Executable Files (programs and scripts)|*|All Files (*)|*";

// Paths are bytes in the file system's encoding; wx holds them as text.
wxString ToWx(const std::string& text) { return wxString(text.c_str(), *wxConvFileName); }
std::string FromWx(const wxString& text) {
  wxCharBuffer bytes = text.fn_str();
  return bytes.data() == nullptr ? std::string() : std::string(bytes.data(), bytes.length());
}

// Where a chooser opens: the chosen folder, else the home folder. GTK opens on its list of
// recent files otherwise, where a typed path is not accepted.
std::string ChooserStart(const std::string& folder) {
  return folder.empty() ? orvane::platform::HomeDirectory() : folder;
}

long IconStyle(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return wxICON_INFORMATION;
    case MessageIcon::kError:
      return wxICON_ERROR;
    case MessageIcon::kNone:
      break;
  }
  return wxICON_NONE;
}

#include "builder/orvane_icon_16.xpm"
#include "builder/orvane_icon_32.xpm"

}  // namespace

CBuilderDlg::CBuilderDlg(wxWindow* pParent)
    : wxDialog(pParent, wxID_ANY, "Orvane", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT),
      m_strNotice(kNotice) {
  m_hIcon.AddIcon(wxIcon(orvane_icon_32_xpm));
  m_hIcon.AddIcon(wxIcon(orvane_icon_16_xpm));
  CreateTemplateControls();
  Centre();

  Bind(wxEVT_INIT_DIALOG, &CBuilderDlg::OnInitDialog, this);
  Bind(wxEVT_BUTTON, &CBuilderDlg::OnBrowseFolder, this, IDC_BROWSE_FOLDER);
  Bind(wxEVT_BUTTON, &CBuilderDlg::OnBrowseExe, this, IDC_BROWSE_EXE);
  Bind(wxEVT_BUTTON, &CBuilderDlg::OnOK, this, wxID_OK);
  Bind(wxEVT_CHAR_HOOK, &CBuilderDlg::OnCharHook, this);
}

// The ten controls in tab order, placed in dialog units of the dialog's font.
void CBuilderDlg::CreateTemplateControls() {
  SetClientSize(ConvertDialogToPixels(wxSize(250, 124)));
  auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };

  // The sunken labels are drawn by wx itself: GTK's own labels draw no border.
  auto* intro = new wxGenericStaticText(this, wxID_ANY, kIntro, at(7, 7), size(236, 18),
                                        wxST_NO_AUTORESIZE | wxBORDER_SUNKEN);
  new wxStaticText(this, wxID_ANY, kStep1, at(7, 27), size(236, 17), wxST_NO_AUTORESIZE);
  new wxTextCtrl(this, IDC_FOLDER, "", at(7, 45), size(196, 14), wxTE_READONLY);
  new wxButton(this, IDC_BROWSE_FOLDER, "&Browse...", at(204, 45), size(39, 14));
  new wxStaticText(this, wxID_ANY, kStep2, at(7, 61), size(236, 24), wxST_NO_AUTORESIZE);
  new wxTextCtrl(this, IDC_EXE, "", at(7, 86), size(196, 14), wxTE_READONLY);
  new wxButton(this, IDC_BROWSE_EXE, "B&rowse...", at(204, 86), size(39, 14));
  new wxButton(this, wxID_OK, "&Create Orvane!", at(130, 103), size(55, 14));
  new wxButton(this, wxID_CANCEL, "&Quit", at(188, 103), size(55, 14));
  new wxGenericStaticText(
      this, IDC_NOTICE, "", at(7, 103), size(121, 14),
      wxST_NO_AUTORESIZE | wxALIGN_CENTRE_HORIZONTAL | wxALIGN_CENTRE_VERTICAL | wxBORDER_SUNKEN);

  // The two paths come from the choosers only, but GTK draws a read-only field like one that
  // takes typing: on the dialog's own background they look as read-only as they are.
  for (int id : {IDC_FOLDER, IDC_EXE}) FindWindow(id)->SetBackgroundColour(GetBackgroundColour());

  // The texts were made to fit a narrower font than desktop fonts are: a size smaller, each
  // keeps the lines it was written for within the template's boxes.
  wxFont text_font = GetFont().Scaled(0.9f);
  for (wxWindow* control : GetChildren()) control->SetFont(text_font);
  intro->Wrap(intro->GetClientSize().x);
}

bool CBuilderDlg::UpdateData(bool bSaveAndValidate) {
  return bSaveAndValidate ? TransferDataFromWindow() : TransferDataToWindow();
}

void CBuilderDlg::DoDataExchange(bool bSaveAndValidate) {
  auto* folder = static_cast<wxTextCtrl*>(FindWindow(IDC_FOLDER));
  auto* exe = static_cast<wxTextCtrl*>(FindWindow(IDC_EXE));
  wxWindow* notice = FindWindow(IDC_NOTICE);
  if (bSaveAndValidate) {
    m_strFolder = FromWx(folder->GetValue());
    m_strExe = FromWx(exe->GetValue());
    m_strNotice = FromWx(notice->GetLabel());
  } else {
    folder->ChangeValue(ToWx(m_strFolder));
    exe->ChangeValue(ToWx(m_strExe));
    notice->SetLabel(ToWx(m_strNotice));
  }
}

bool CBuilderDlg::TransferDataToWindow() {
  DoDataExchange(false);
  return true;
}

bool CBuilderDlg::TransferDataFromWindow() {
  DoDataExchange(true);
  return true;
}

void CBuilderDlg::OnInitDialog(wxInitDialogEvent& event) {
  event.Skip();  // the base class copies the members into the controls
  SetIcons(m_hIcon);
  // Left empty when unreadable: creation then reports that the start directory cannot be
  // entered, and nothing is done.
  m_szStartDir.clear();
  (void)orvane::platform::CurrentDirectory(&m_szStartDir);
}

void CBuilderDlg::OnBrowseFolder(wxCommandEvent&) {
  wxDirDialog chooser(this, kFolderChooserTitle, ToWx(ChooserStart(m_strFolder)),
                      wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  orvane::ui::OpenAtChooserSize(chooser);
  if (chooser.ShowModal() != wxID_OK) return;
  std::string folder = FromWx(chooser.GetPath());
  if (folder.empty()) return;  // an item that is no folder of the file system
  m_strFolder = folder;
  UpdateData(false);
}

void CBuilderDlg::OnBrowseExe(wxCommandEvent&) {
  UpdateData(true);
  wxFileDialog chooser(this, kExecutableChooserTitle, ToWx(ChooserStart(m_strFolder)),
                       wxEmptyString, kExecutableFilter, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  orvane::ui::OpenAtChooserSize(chooser);
  if (chooser.ShowModal() != wxID_OK) return;
  std::string executable = FromWx(chooser.GetPath());
  if (!orvane::MayChooseExecutable(m_strFolder, executable)) {
    Show(orvane::ExecutableOutsideFolderMessage());
    return;
  }
  m_strExe = executable;
  UpdateData(false);
}

void CBuilderDlg::OnOK(wxCommandEvent&) {
  UpdateData(true);
  orvane::CreatePackage(m_szStartDir, m_strFolder, m_strExe, *this);
}

void CBuilderDlg::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() != WXK_RETURN && event.GetKeyCode() != WXK_NUMPAD_ENTER) {
    event.Skip();  // Esc quits through the dialog's own handling
    return;
  }
  // Return presses the button that has the focus ("Quit" quits, "Browse..." browses); from the
  // fields and "Create Orvane!" it starts the creation, the dialog's default button.
  auto* button = dynamic_cast<wxButton*>(FindFocus());
  wxCommandEvent press(wxEVT_BUTTON, button != nullptr ? button->GetId() : wxID_OK);
  press.SetEventObject(button != nullptr ? static_cast<wxWindow*>(button) : this);
  ProcessWindowEvent(press);
}

void CBuilderDlg::Show(const orvane::ui::Message& message) {
  wxMessageDialog box(this, wxString::FromUTF8(orvane::ui::DisplayText(message.text)),
                      wxString::FromUTF8(orvane::ui::DisplayText(message.caption)),
                      wxOK | IconStyle(message.icon));
  box.ShowModal();
}

void CBuilderDlg::WhileBusy(std::string_view heading, const std::function<void()>& work) {
  wxWindow* notice = FindWindow(IDC_NOTICE);
  {
    wxBusyCursor busy;
    notice->SetLabel(wxString::FromUTF8(heading.data(), heading.size()));
    background_step_.Run(heading, work, [](orvane::ui::BackgroundStep& step) {
      orvane::ui::ShowProgressWindow(step, orvane::ui::kProgressWindowDelay);
    });
  }
  notice->SetLabel(ToWx(m_strNotice));
}

void CBuilderDlg::UpdateProgress(const orvane::ui::Progress& progress) {
  background_step_.Update(progress.counts);
}

bool CBuilderDlg::ChooseFileToOpen(const orvane::ui::OpenFileDialogOptions&, std::string*) {
  return false;  // nothing asks: Step 1 and Step 2 have choosers of their own
}

void CBuilderDlg::ReportProgress(std::string_view line) {
  FindWindow(IDC_NOTICE)->SetLabel(wxString::FromUTF8(orvane::ui::DisplayText(line)));
}
