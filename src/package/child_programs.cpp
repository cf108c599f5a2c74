/*
 * Starts the packer, the extractor or the application as a child process and waits for its exit
 * status. Both tools go through RunTool, which starts the open tool file by its start path but
 * passes the path it was found by as argument 0.
 */
#include "package/child_programs.h"

#include <utility>
#include <vector>

#include "platform/process.h"

namespace orvane {
namespace {

// Runs the open `tool` in `folder`; its argument 0 is the path it was found by.
int RunTool(const platform::ProgramFile& tool, std::vector<std::string> arguments,
            const std::string& folder, platform::ChildOptions options,
            platform::ChildReport* report) {
  std::string start_path;
  if (Status status = tool.StartPath(&start_path); !status.ok()) {
    // The report is optional; when the start path cannot be had, nothing is started and -1 is
    // returned.
    if (report) report->start_failure = status.reason();
    return -1;
  }
  // These three settings override whatever the caller passed in `options`, so tools always run
  // hidden, in the folder, keeping the last error line.
  options.working_directory = folder;
  options.keep_last_error_line = true;
  options.hidden = true;
  arguments.insert(arguments.begin(), tool.path());
  return platform::RunAndWait(start_path, arguments, options, report);
}

}  // namespace

int RunPackCommand(const platform::ProgramFile& packer, const std::string& folder,
                   const std::string& archive_path, platform::ChildOptions options,
                   platform::ChildReport* report) {
  // zip's -1 picks the fastest compression and -r recurses into subfolders.
  return RunTool(packer, {"-1r", archive_path, "*.*"}, folder, std::move(options), report);
}

int RunUnpackCommand(const platform::ProgramFile& extractor, const std::string& folder,
                     const std::string& archive_path, platform::ChildOptions options,
                     platform::ChildReport* report) {
  return RunTool(extractor, {archive_path}, folder, std::move(options), report);
}

int RunApplication(const std::string& executable, const std::string& folder,
                   platform::ChildOptions options, platform::ChildReport* report) {
  options.working_directory = folder;
  // A relative executable (a companion file written by hand) lies in the application folder.
  const std::string program =
      executable.empty() ? executable : platform::MakeAbsolute(folder, executable);
  // Argument 0 is the executable as written, not the absolute path it is started by.
  return platform::RunAndWait(program, {executable}, options, report);
}

}  // namespace orvane
