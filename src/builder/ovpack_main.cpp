// ovpack: makes an Orvane package without a display, exactly as the Orvane dialog does.
#include <filesystem>
#include <iostream>
#include <optional>

#include "builder/package_creation.h"
#include "package/messages.h"
#include "package/program_info.h"
#include "platform/filesystem.h"
#include "ui/display_text.h"

namespace {

constexpr char kUsage[] = "usage: ovpack <folder> <executable>\n";
std::string Help() {
  return std::string(kUsage) +
         "\n"
         "Packs the application folder <folder> into an Orvane package in the current directory\n"
         "and then removes the folder; <executable>, a program inside the folder, is what\n"
         "ovlaunch starts when the package is run. The package is two files: the archive\n"
         "FOLDER-NAME-SECONDS.ov and its companion file (the same name with \"2\" appended);\n"
         "ovlaunch needs both. Relative paths are taken from the current directory.\n" +
         orvane::messages::WhereToolsAreTaken("ovpack", "zip.exe") +
         "Messages go to standard error. Exit status: 0 when the package was made and the folder\n"
         "removed, 1 otherwise.\n";
}

// Messages as a command-line program writes them: "ovpack: TEXT".
class StandardErrorInterface : public orvane::ui::UserInterface {
 public:
  void Show(const orvane::ui::Message& message) override {
    ReportProgress(orvane::messages::CommandLineMessage("ovpack", message.text));
  }
  bool ChooseFileToOpen(const orvane::ui::OpenFileDialogOptions&, std::string*) override {
    return false;  // the files come from the command line
  }
  void ReportProgress(std::string_view line) override {
    std::cerr << orvane::ui::EscapeControlCharacters(line) << std::flush;
  }
};

// A path from the command line made absolute and clean, as the dialog's choosers give them.
std::string FromCommandLine(const std::string& start_dir, const std::string& argument) {
  if (argument.empty()) return argument;
  std::string path = std::filesystem::path(orvane::platform::MakeAbsolute(start_dir, argument))
                         .lexically_normal()
                         .string();
  while (path.size() > 1 && orvane::platform::IsPathSeparator(path.back())) path.pop_back();
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<std::string> answer = orvane::HelpOrVersionAnswer(argc, argv, "ovpack", Help())) {
    std::cout << *answer;
    return 0;
  }
  if (argc != 3) {
    std::cerr << kUsage;
    return 1;
  }
  std::string start_dir;
  if (orvane::Status status = orvane::platform::CurrentDirectory(&start_dir); !status.ok()) {
    std::cerr << "ovpack: unable to read the current directory: " << status.reason() << "\n";
    return 1;
  }
  // The dialog's own refusals speak of its steps and choosers: ovpack words them for itself.
  const std::string folder = FromCommandLine(start_dir, argv[1]);
  const std::string executable = FromCommandLine(start_dir, argv[2]);
  if (folder.empty() || executable.empty()) {
    std::cerr << "ovpack: an empty argument names no folder or program\n" << kUsage;
    return 1;
  }
  StandardErrorInterface ui;
  if (!orvane::platform::IsInsideFolder(folder, executable)) {
    ui.ReportProgress("ovpack: " + executable + ": not inside the application folder " + folder +
                      "\n");
    return 1;
  }
  orvane::CreationResult result = orvane::CreatePackage(start_dir, folder, executable, ui);
  return result == orvane::CreationResult::kCreated ? 0 : 1;
}
