#include <dlfcn.h>
#include <wx/filedlg.h>
#include <wx/strconv.h>

#include "ui/file_chooser_gtk.h"
#include "platform/filesystem.h"
#include "ui/file_chooser.h"

namespace orvane::ui {
namespace {

// True when the last component of `path` has an extension: a dot after its first character
// (".profile" is a hidden name, not an extension).
bool HasExtension(const std::string& path) {
  std::size_t name_start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (platform::IsPathSeparator(path[i])) name_start = i + 1;
  }
  std::size_t dot = path.rfind('.');
  return dot != std::string::npos && dot > name_start;
}

std::string WithDefaultExtension(const std::string& path, const std::string& extension) {
  if (extension.empty() || HasExtension(path)) return path;
  std::string extended = path + "." + extension;
  return platform::Exists(extended) ? extended : path;
}

}  // namespace

void OpenAtChooserSize(wxDialog& chooser) {
  // GTK gives the chooser its own size as it shows it: the size is set right after that, by
  // GTK's own call, taken from the GTK that wx has loaded (the build has no GTK headers).
  using ResizeWindow = void (*)(GtkWidget * window, int width, int height);
  auto resize = reinterpret_cast<ResizeWindow>(dlsym(RTLD_DEFAULT, "gtk_window_resize"));
  if (resize == nullptr) return;  // not wxGTK: its own size stands
  chooser.CallAfter(
      [&chooser, resize] { resize(chooser.GetHandle(), kChooserWidth, kChooserHeight); });
}

bool ChooseFileToOpen(const OpenFileDialogOptions& options, std::string* path) {
  // Paths are the system's bytes; the texts shown are UTF-8.
  wxFileDialog dialog(nullptr, wxString::FromUTF8(options.title),
                      wxString(options.initial_dir.c_str(), *wxConvFileName),
                      wxString(options.initial_file.c_str(), *wxConvFileName),
                      wxString::FromUTF8(options.filter_description + "|" + options.filter_pattern),
                      wxFD_OPEN);
  OpenAtChooserSize(dialog);
  if (dialog.ShowModal() != wxID_OK) return false;
  *path = WithDefaultExtension(std::string(dialog.GetPath().fn_str()), options.default_extension);
  return true;
}

}  // namespace orvane::ui
