/*
 * Looks for a tool in the start directory, then the running program's folder, then that folder's
 * libexec sibling, stopping at the first that holds one; every folder tried and every candidate
 * refused is kept for the caller's message.
 */
#include "package/tool_lookup.h"

#include <filesystem>
#include <utility>

#include "package/messages.h"
#include "platform/filesystem.h"
#include "platform/program_files.h"

namespace orvane {
namespace {

// ../libexec/orvane beside the program's folder, as the installation lays it out.
std::string InstalledToolsFolder(const std::string& program_folder) {
  // The ".." is resolved in text only, without looking at the disk: "/p/bin" gives
  // "/p/libexec/orvane".
  return (std::filesystem::path(program_folder) / ".." / "libexec" / "orvane")
      .lexically_normal()
      .string();
}

}  // namespace

ToolLookup FindTool(const std::string& name, const std::string& start_dir) {
  ToolLookup lookup;
  // A candidate that opens is taken as the tool, but one in the start directory must also pass
  // CheckTrusted; an absent file is not reported, and any other failure goes to passed_over with
  // its reason.
  auto found_in = [&](const std::string& folder, ToolPlace::Kind kind) {
    lookup.searched.push_back({folder, kind});
    platform::ProgramFile candidate;
    Status status = platform::ProgramFile::Open(platform::JoinPath(folder, name), &candidate);
    if (status.ok() && kind == ToolPlace::Kind::kStartDirectory) status = candidate.CheckTrusted();
    if (status.ok()) {
      lookup.tool = std::move(candidate);
    } else if (status.kind() != ErrorKind::kNotFound) {
      lookup.passed_over.push_back(status);
    }
    return status.ok();
  };
  if (found_in(start_dir, ToolPlace::Kind::kStartDirectory)) return lookup;
  std::string program_folder;
  lookup.program_folder = platform::RunningProgramFolder(&program_folder);
  // When the program's own folder cannot be read, neither it nor libexec is searched, and
  // lookup.program_folder holds why.
  if (lookup.program_folder.ok() && !found_in(program_folder, ToolPlace::Kind::kProgramFolder)) {
    found_in(InstalledToolsFolder(program_folder), ToolPlace::Kind::kInstalledTools);
  }
  return lookup;
}

std::optional<std::string> ReadStartDirectory(std::string_view caption, ui::UserInterface& ui) {
  std::string start_dir;
  if (Status status = platform::CurrentDirectory(&start_dir); !status.ok()) {
    ui.Show({std::string(caption), messages::CurrentDirectoryUnreadable(status),
             ui::MessageIcon::kError});
    return std::nullopt;
  }
  return start_dir;
}

}  // namespace orvane
