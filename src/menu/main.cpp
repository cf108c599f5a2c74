// ovmenu: puts a package's application into the user's menu, with its own name and icon, and
// takes it out again.
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "menu/package_menu.h"
#include "package/messages.h"
#include "package/program_info.h"
#include "package/tool_lookup.h"
#include "ui/user_interface.h"

namespace {

constexpr char kUsage[] = "usage: ovmenu [--remove] <filename>\n";

std::string Help() {
  return std::string(kUsage) +
         "\n"
         "Adds the application kept in the Orvane package <filename> (an .ov archive file with\n"
         "its companion file <filename>2 beside it) to your own application menu: an entry\n"
         "named after the application that starts it with ovlaunch, showing the application's\n"
         "icon (else Orvane's package icon). Both are read from a private copy of the package's\n"
         "files; nothing in the package runs. Adding it again makes the entry afresh.\n"
         "With --remove, takes the package's entry (and its icon) out of the menu again, also\n"
         "when the package has been moved or deleted. The menus of other users and of the\n"
         "system are never touched.\n" +
         orvane::messages::WhereToolsAreTaken("ovmenu", "unzip.exe") +
         "Exit status: 0 when the entry was made or removed (or there was none to remove), 1\n"
         "after an error, when nothing was changed.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version requests are answered before the arguments are checked, and end with status
  // 0.
  if (std::optional<std::string> answer = orvane::HelpOrVersionAnswer(argc, argv, "ovmenu", Help())) {
    std::cout << *answer;
    return 0;
  }
  // Removal is recognised only when "--remove" is the first of exactly two arguments.
  const bool remove = argc == 3 && std::strcmp(argv[1], "--remove") == 0;
  // Traced: "--remove x" gives argc 3 with remove set and passes; a lone "--remove" is argc 2 and
  // begins with "--", so it gets the usage line; "x y" is argc 3 without remove and fails. A name
  // beginning with a single '-' is taken as a file.
  if (argc != 2 + (remove ? 1 : 0) || (!remove && argv[1][0] == '-' && argv[1][1] == '-')) {
    std::cerr << kUsage;
    return 1;
  }
  orvane::ui::ConsoleInterface ui;
  // Without a start directory the run ends with status 1; a relative archive argument is resolved
  // against it.
  std::optional<std::string> start_dir =
      orvane::ReadStartDirectory(orvane::messages::kMenuCaption, ui);
  if (!start_dir) return 1;
  const std::string archive = argv[argc - 1];
  return remove ? orvane::RemovePackageFromMenu(ui, *start_dir, archive)
                : orvane::AddPackageToMenu(ui, *start_dir, archive);
}
