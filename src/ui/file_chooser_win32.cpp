#include <windows.h>
// After windows.h, which it needs.
#include <commdlg.h>

#include "platform/win32_text.h"
#include "ui/file_chooser.h"

namespace orvane::ui {

bool ChooseFileToOpen(const OpenFileDialogOptions& options, std::string* path) {
  std::wstring filter = platform::Widen(options.filter_description) + L'\0' +
                        platform::Widen(options.filter_pattern) + L'\0' + L'\0';
  std::wstring title = platform::Widen(options.title);
  std::wstring extension = platform::Widen(options.default_extension);
  std::wstring initial_dir = platform::Widen(options.initial_dir);
  std::wstring chosen = platform::Widen(options.initial_file);
  chosen.resize(32768, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.lpstrInitialDir = initial_dir.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  // No OFN_FILEMUSTEXIST: with it some systems refuse a typed name before they add the default
  // extension. The caller finds out whether the file exists when it opens it.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  if (!GetOpenFileNameW(&dialog)) return false;
  *path = platform::Narrow(chosen.c_str());
  return true;
}

}  // namespace orvane::ui
