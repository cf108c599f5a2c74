// Where a program finds zip.exe and unzip.exe: in its start directory first, then in its own
// folder, then in ../libexec/orvane beside that folder, where an installation puts them (so an
// installed tree works wherever it is unpacked). The start directory may be anybody's folder (a
// download folder, /tmp, a shared folder), so a tool there is run only when nobody but the user
// and the administrator could have put it there; otherwise it is passed over and the search goes
// on. The tool found is held open from its checks until it has run, and runs from the open file.
#pragma once

#include <string>
#include <vector>

#include "platform/program_files.h"
#include "platform/status.h"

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

// Looks for the tool `name` (kPackerName or kExtractorName) for a program started in `start_dir`.
ToolLookup FindTool(const std::string& name, const std::string& start_dir);

}  // namespace orvane
