#include "package/runner.h"

#include <cstdio>

#include "platform/process.h"

namespace orvane {

int RunPackCommand(const std::string& packer, const std::string& folder,
                   const std::string& archive_path, platform::ChildOptions options) {
  options.working_directory = folder;
  return platform::RunAndWait(packer, {packer, "-1r", archive_path, "*.*"}, options);
}

int RunUnpackCommand(const std::string& extractor, const std::string& folder,
                     const std::string& archive_path, platform::ChildOptions options) {
  options.working_directory = folder;
  return platform::RunAndWait(extractor, {extractor, archive_path}, options);
}

int RunApplication(const std::string& executable, const std::string& folder,
                   platform::ChildOptions options) {
  options.working_directory = folder;
  return platform::RunAndWait(executable, {executable}, options);
}

std::string FormatExtractedAt(std::int64_t seconds, std::int32_t nanoseconds) {
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%09d", static_cast<int>(nanoseconds));
  return std::to_string(seconds) + fraction;
}

}  // namespace orvane
