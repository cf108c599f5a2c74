/*
 * Starts the packer, the extractor or the application as a child working in the folder and waits
 * for it through platform::RunAndWait, whose result is returned. Options are taken by value, so
 * setting the folder never changes the caller's. FormatExtractedAt writes a time as seconds and
 * nine nanosecond digits.
 */
#include "package/runner.h"

#include <cstdio>

#include "platform/process.h"

namespace orvane {

int RunPackCommand(const std::string& packer, const std::string& folder,
                   const std::string& archive_path, platform::ChildOptions options,
                   platform::ChildReport* report) {
  options.working_directory = folder;
  options.keep_last_error_line = true;
  // The child runs inside the folder, so the archive records names relative to it.
  return platform::RunAndWait(packer, {packer, "-1r", archive_path, "*.*"}, options, report);
}

int RunUnpackCommand(const std::string& extractor, const std::string& folder,
                     const std::string& archive_path, platform::ChildOptions options,
                     platform::ChildReport* report) {
  options.working_directory = folder;
  options.keep_last_error_line = true;
  return platform::RunAndWait(extractor, {extractor, archive_path}, options, report);
}

int RunApplication(const std::string& executable, const std::string& folder,
                   platform::ChildOptions options, platform::ChildReport* report) {
  options.working_directory = folder;
  // A relative executable (a companion file written by hand) lies in the application folder.
  const std::string program =
      executable.empty() ? executable : platform::MakeAbsolute(folder, executable);
  return platform::RunAndWait(program, {executable}, options, report);
}

std::string FormatExtractedAt(std::int64_t seconds, std::int32_t nanoseconds) {
  char fraction[16];
  // Nanoseconds are zero-padded to nine digits, so 12 seconds and 5 nanoseconds give
  // "12.000000005".
  std::snprintf(fraction, sizeof fraction, ".%09d", static_cast<int>(nanoseconds));
  return std::to_string(seconds) + fraction;
}

}  // namespace orvane
