// The three runs every Orvane program is built on: the pack command, the unpack command and the
// application run. The packer (zip.exe) and the extractor (unzip.exe) are looked for in the
// caller's start directory and nowhere else. Each run works in the current directory, which the
// caller makes the application folder first; each returns the child's exit status, or -1 when
// the program could not be started (see platform::RunAndWait).
#pragma once

#include <cstdint>
#include <string>

#include "platform/process.h"

namespace orvane {

inline constexpr char kPackerName[] = "zip.exe";
inline constexpr char kExtractorName[] = "unzip.exe";

std::string PackerPath(const std::string& start_dir);
std::string ExtractorPath(const std::string& start_dir);

// True when something named zip.exe is in the current directory (the caller makes the start
// directory current first).
bool PackerPresent();

// zip.exe -1r ARCHIVE *.*  — packs the current directory into `archive_path`.
int RunPackCommand(const std::string& start_dir, const std::string& archive_path,
                   const platform::ChildOptions& options = {});

// unzip.exe ARCHIVE  — extracts `archive_path` into the current directory.
int RunUnpackCommand(const std::string& start_dir, const std::string& archive_path,
                     const platform::ChildOptions& options = {});

// Starts the application executable with no arguments and waits until it has ended.
int RunApplication(const std::string& executable, const platform::ChildOptions& options = {});

// The environment variable through which the launcher tells the packer that it filled the
// folder by a complete extraction of this very archive that ended at the given moment
// ("SECONDS.NANOSECONDS"), and that the archive has not changed since: files whose change time
// is earlier hold what their entries hold. Another packer simply ignores it.
inline constexpr char kExtractedAtVariable[] = "ORVANE_EXTRACTED_AT";
std::string FormatExtractedAt(std::int64_t seconds, std::int32_t nanoseconds);

}  // namespace orvane
