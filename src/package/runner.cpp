#include "package/runner.h"

#include "platform/filesystem.h"
#include "platform/process.h"

namespace orvane {

std::string PackerPath(const std::string& start_dir) {
  return platform::JoinPath(start_dir, kPackerName);
}

std::string ExtractorPath(const std::string& start_dir) {
  return platform::JoinPath(start_dir, kExtractorName);
}

bool PackerPresent() { return platform::Exists(kPackerName); }

int RunPackCommand(const std::string& start_dir, const std::string& archive_path) {
  std::string packer = PackerPath(start_dir);
  return platform::RunAndWait(packer, {packer, "-1r", archive_path, "*.*"});
}

int RunUnpackCommand(const std::string& start_dir, const std::string& archive_path) {
  std::string extractor = ExtractorPath(start_dir);
  return platform::RunAndWait(extractor, {extractor, archive_path});
}

int RunApplication(const std::string& executable) {
  return platform::RunAndWait(executable, {executable});
}

}  // namespace orvane
