// The three runs every Orvane program is built on: the pack command, the unpack command and the
// application run. The packer (zip.exe) and the extractor (unzip.exe) are the files FindTool
// opened and checked (tool_lookup.h), started from the open file. Each run works in the
// application folder; each returns the child's exit status, or -1 when the program could not be
// started; a `report` tells more (see platform::RunAndWait).
#pragma once

#include <cstdint>
#include <string>

#include "platform/process.h"
#include "platform/program_files.h"

namespace orvane {

// zip.exe -1r ARCHIVE *.*  — the packer packs `folder` into `archive_path`. The working directory
// of `options` is set to `folder`; so it is for the other two runs.
int RunPackCommand(const platform::ProgramFile& packer, const std::string& folder,
                   const std::string& archive_path, platform::ChildOptions options = {},
                   platform::ChildReport* report = nullptr);

// unzip.exe ARCHIVE  — the extractor extracts `archive_path` into `folder`.
int RunUnpackCommand(const platform::ProgramFile& extractor, const std::string& folder,
                     const std::string& archive_path, platform::ChildOptions options = {},
                     platform::ChildReport* report = nullptr);

// Starts the application executable in `folder` with no arguments and waits until it has ended.
int RunApplication(const std::string& executable, const std::string& folder,
                   platform::ChildOptions options = {}, platform::ChildReport* report = nullptr);

}  // namespace orvane
