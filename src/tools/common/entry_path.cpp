/*
 * Checks an entry's stored name in two passes. The first looks for forms that reach outside the
 * folder: empty, NUL, absolute, a drive, or a ".." under either separator. The second splits at
 * '/' only, checks each component's length and whether this system accepts it, and builds the
 * normalized path as it goes. Any refusal returns an empty path with a reason. IsStagingFolderName
 * matches the extractor's staging folder by exact length, prefix and a lowercase hexadecimal tail.
 */
#include "tools/common/entry_path.h"

#include "platform/filesystem.h"

namespace orvane::tools {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True when some component of `name`, split at both '/' and '\', is "..".
bool HasParentComponent(std::string_view name) {
  std::size_t start = 0;
  // The `<=` lets the last, possibly empty, component be tested: for "a/..", start 2 finds no
  // separator, the component is "..", and the name is refused.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

EntryPath MakeEntryPath(std::string_view name) {
  EntryPath result;
  if (name.empty()) {
    result.problem = "has an empty name";
  } else if (name.find('\0') != std::string_view::npos) {
    result.problem = "has a NUL byte in its name";
  } else if (name.front() == '/' || name.front() == '\\') {
    result.problem = "has an absolute name";
  } else if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':') {
    result.problem = "names a drive";
  } else if (HasParentComponent(name)) {
    result.problem = "has a \"..\" component, which leads out of the folder";
  }
  if (!result.problem.empty()) return result;

  // Clears whatever path was built so far, so a refused name never comes back with a partial path.
  auto refused = [&result](std::string problem) {
    result.path.clear();
    result.problem = std::move(problem);
    return result;
  };
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view component = name.substr(start, end - start);
    if (component.size() > kMaxNameComponentLength) {
      return refused("has a name component longer than " +
                     std::to_string(kMaxNameComponentLength) + " bytes");
    }
    // Empty and "." components add nothing, so "./" gives an empty path, the folder itself.
    if (!component.empty() && component != ".") {
      // A name that this system reads as something else (on Windows: "a\\b", "x:stream", "CON").
      if (Status status = platform::CheckFileName(component); !status.ok()) {
        return refused(status.reason());
      }
      if (!result.path.empty()) result.path += '/';
      result.path += component;
    }
    start = end + 1;
  }
  // The limit applies to the joined path, so dropped "." components and extra '/' do not count
  // against it.
  if (result.path.size() > kMaxEntryPathLength) {
    return refused("has a path longer than " + std::to_string(kMaxEntryPathLength) + " bytes");
  }
  return result;
}

bool IsStagingFolderName(std::string_view name) {
  // Length first: only a name of exactly 11 + 16 = 27 bytes with the prefix reaches the digit
  // test.
  if (name.size() != kStagingPrefix.size() + kStagingTokenLength ||
      !name.starts_with(kStagingPrefix)) {
    return false;
  }
  for (char c : name.substr(kStagingPrefix.size())) {
    // Uppercase digits are refused, so the prefix followed by "ABCDEF0123456789" is not a staging
    // folder.
    if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

}  // namespace orvane::tools
