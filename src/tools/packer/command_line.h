// The packer's command line: `zip.exe [--rewrite] -1r ARCHIVE *.*` as the Orvane programs give it
// (any level -0..-9 with r; "*.*" is literal and means every entry of the current folder), or
// --help, or --version.
#pragma once

#include <string>
#include <vector>

namespace orvane::tools {

struct PackRequest {
  int level = 1;  // 0 stores, 1 is fastest, 9 smallest
  std::string archive;
  bool rewrite = false;  // write an existing archive afresh rather than update it in place
};

enum class PackerCommandKind { kPack, kHelp, kVersion, kUsageError };

struct PackerCommand {
  PackerCommandKind kind = PackerCommandKind::kUsageError;
  PackRequest request;  // for kPack
  std::string problem;  // for kUsageError: what is wrong, in a few words
};

// `arguments` excludes argument 0.
PackerCommand ParsePackerCommandLine(const std::vector<std::string>& arguments);

// The text of --help; its first line is the usage line shown with a usage error.
std::string PackerHelp();

}  // namespace orvane::tools
