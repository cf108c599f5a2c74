// The two files of a package: how they are named and what the companion file holds.
//
// A package is an archive file (a zip archive of the application folder's contents, named after
// the folder and the time of packing, extension ".ov") and a companion file beside it (the
// archive's name with "2" appended) holding two lines: the application folder and the
// application executable. The companion file is written with CR LF line ends on every system and
// read the way a Windows text stream reads it, so packages move between systems unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace orvane {

// The folder path with every path separator ('/' and '\\') and every ':' replaced by '-':
// one character for one, so the name keeps the path's length and stays in one folder.
std::string FlattenFolderName(std::string_view folder);

// "FLATTENED-SECONDS.ov"; the seconds are written as a plain decimal number.
std::string MakeArchiveName(std::string_view folder, std::int64_t seconds);

// That name in the start directory: "START/FLATTENED-SECONDS.ov".
std::string MakeArchivePath(std::string_view start_dir, std::string_view folder,
                            std::int64_t seconds);

// The archive path with "2" appended.
std::string MakeCompanionPath(std::string_view archive_path);

struct CompanionContents {
  std::string folder;      // line 1: the application folder
  std::string executable;  // line 2: the application executable, empty when there is none
};

enum class CompanionWrite {
  kReplacing,    // takes the place of any file of that name
  kNewFileOnly,  // fails, with kind kExists, when a file has that name or takes it meanwhile
};

// Writes the two lines, each ended by CR LF, as a new file that gets its name only once it is
// complete and on disk, its folder flushed too: after a crash the file is either whole or as it
// was. Any failure is returned with the path.
Status WriteCompanionFile(const std::string& path, const std::string& folder,
                          const std::string& executable,
                          CompanionWrite how = CompanionWrite::kReplacing);

// Reads both lines whole: CR LF ends a line like LF does, a lone CR is part of the value, blanks
// are kept, a missing second line reads as empty, and a UTF-8 byte-order mark at the start is
// passed over. A line longer than the longest path of the system (platform::MaxPathBytes) is an
// error, found without reading the rest of the file. So is a file that cannot be opened (it is
// never created). On any error `*contents` is left empty.
Status ReadCompanionFile(const std::string& path, CompanionContents* contents);

}  // namespace orvane
