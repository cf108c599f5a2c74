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

// The folder path as one file name: every path separator ('/' and '\\') and every ':' becomes
// '-', except the slashes that begin a POSIX path, which are left out: a name that began with '-'
// would be taken for an option by the commands it is given to. So "/opt/App" gives "opt-App", and
// "C:\\Program Files\\App" gives "C--Program Files-App", one character for one.
std::string FlattenFolderName(std::string_view folder);

// "FLATTENED-SECONDS.ov"; the seconds are written as a plain decimal number.
std::string MakeArchiveName(std::string_view folder, std::int64_t seconds);

// That name in the start directory: "START/FLATTENED-SECONDS.ov".
std::string MakeArchivePath(std::string_view start_dir, std::string_view folder,
                            std::int64_t seconds);

// The archive path with "2" appended.
std::string MakeCompanionPath(std::string_view archive_path);

// Whether the file at `archive` begins as the archive file of a package does: with a zip
// archive's first entry or, for an empty folder, its end record. Any packer writes a package's
// archive so; a file that does not begin so is no zip archive, whatever its name, and the
// extractor need not run to say so. An error only when the file cannot be read.
Status BeginsAsZipArchive(const std::string& archive, bool* begins_so);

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
