// Where a program finds zip.exe and unzip.exe: in its start directory first, then in its own
// folder, then in ../libexec/orvane beside that folder, where an installation puts them (so an
// installed tree works wherever it is unpacked). The start directory may be anybody's folder (a
// download folder, /tmp, a shared folder), so a tool there is run only when nobody but the user
// and the administrator could have put it there; otherwise it is passed over and the search goes
// on. The tool found is held open from its checks until it has run, and runs from the open file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_files.h"
#include "platform/status.h"
#include "ui/user_interface.h"

namespace orvane {

inline constexpr char kPackerName[] = "zip.exe";
inline constexpr char kExtractorName[] = "unzip.exe";

struct ToolPlace {
  enum class Kind { kStartDirectory, kProgramFolder, kInstalledTools };
  std::string folder;
  Kind kind;
};

struct ToolLookup {
  platform::ProgramFile tool;       // the tool to run; not open when none was found
  std::vector<ToolPlace> searched;  // in the order searched, up to the one where it was found
  std::vector<Status> passed_over;  // candidates that are there but may not be run, and why
  Status program_folder;            // why the program's own folder is unknown, if it is
  bool found() const { return tool.is_open(); }
};

// The start directory: the current directory as the program starts. Read once, in main, and passed
// down, so that nothing done later (a chooser that browses) decides where the tools come from.
// When it cannot be read, `ui` is told why under `caption`, and there is none.
std::optional<std::string> ReadStartDirectory(std::string_view caption, ui::UserInterface& ui);

// Looks for the tool `name` (kPackerName or kExtractorName) for a program started in `start_dir`.
ToolLookup FindTool(const std::string& name, const std::string& start_dir);

}  // namespace orvane
