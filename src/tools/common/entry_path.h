// Turning an entry's stored name into a path inside the extraction folder, or refusing it.
//
// A name is refused when it could lead outside the folder on any system the archive may reach:
// an absolute name ("/x", "\x"), a drive ("C:x"), or a ".." component, whether '/' or '\' is
// taken as the separator; also an empty name or one holding a NUL byte. "." components and
// repeated or trailing '/' are dropped, so "./a//b/" becomes "a/b". A '\' that is part of none
// of these forms stays an ordinary character of a name here, as it is on Unix; a system that
// reads such a name otherwise refuses it too (platform::CheckFileName). So is a name longer than
// the limits below. The packer refuses to store a name this refuses, so every archive it writes
// comes back whole, and the extractor refuses to extract one, so every folder it fills can be
// packed again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::tools {

// The longest path of an entry, in bytes ('/' between components). The packer names files by
// their whole path, which Linux takes up to 4 KiB (PATH_MAX): this leaves 1 KiB of it to the
// folder that the package is unpacked in.
inline constexpr std::size_t kMaxEntryPathLength = 3072;

// The longest component of an entry's path, in bytes: what every file system we run on holds
// (255 bytes on Linux; 255 UTF-16 units on Windows, which 255 bytes of UTF-8 never exceed).
inline constexpr std::size_t kMaxNameComponentLength = 255;

// The longest target of a symbolic link, in bytes: no system takes a longer one.
inline constexpr std::size_t kMaxLinkTargetLength = 4095;

struct EntryPath {
  std::string path;     // components joined with '/'; empty for the folder itself ("./")
  std::string problem;  // why the name is refused; empty when it is accepted
};

EntryPath MakeEntryPath(std::string_view name);

// The name of unzip.exe's staging folder: ".unzip.exe-" and 16 lowercase hexadecimal digits, at
// the top of the folder it extracts into (see extractor/staging_folder.h). Archives may not use
// it at their top, and the packer never stores one: what it holds is an interrupted run's.
inline constexpr std::string_view kStagingPrefix = ".unzip.exe-";
inline constexpr std::size_t kStagingTokenLength = 16;
bool IsStagingFolderName(std::string_view name);

}  // namespace orvane::tools
