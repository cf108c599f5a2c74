// libFuzzer target for unzip.exe: every input is taken as an archive and goes the ways an archive
// goes in unzip.exe (listing, testing, extracting), with extraction done twice, the second time
// into the folder the first one filled, as after a failed repack. Whatever the input, the only
// things that may change are inside the scratch folder: a file or folder anywhere else in the
// fuzzer's working area ends the run as a crash. See docs/testing.md, "Fuzzing".
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/folder_handle.h"
#include "platform/time_zone.h"
#include "tools/extractor/archive.h"
#include "tools/extractor/extractor.h"
#include "tools/extractor/listing.h"
#include "tools/extractor/staging_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSentinelContent[] = "must stay as it is";

// Gives the owner access to every folder below `folder` (an archive may make them read-only),
// so that the scratch folder can be emptied. Links are not followed.
void OpenUpFolders(const fs::path& folder) {
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory() && !entry.is_symlink()) OpenUpFolders(entry.path());
  }
}

// The working area, one per process, removed when the process ends normally: the archive, the
// scratch folder that extraction writes into, and a folder beside it with a file that hostile
// entries might aim at ("../outside/sentinel").
struct Area {
  Area() : base(fs::temp_directory_path() / ("orvane-extractor-fuzz-" + std::to_string(getpid()))) {
    fs::create_directories(outside());
    std::ofstream(outside() / "sentinel") << kSentinelContent;
  }
  ~Area() {
    OpenUpFolders(base);
    fs::remove_all(base);
  }

  fs::path archive() const { return base / "archive.zip"; }
  fs::path scratch() const { return base / "scratch"; }
  fs::path outside() const { return base / "outside"; }

  fs::path base;
};

[[noreturn]] void Escaped(const fs::path& path) {
  std::fprintf(stderr, "extractor_fuzzer: written outside the scratch folder: %s\n", path.c_str());
  std::abort();
}

// Ends the run when anything but the archive, the scratch folder and the untouched sentinel lies
// in the working area.
void CheckNothingOutsideScratch(const Area& area) {
  for (const fs::directory_entry& entry : fs::directory_iterator(area.base)) {
    const fs::path& path = entry.path();
    if (path != area.archive() && path != area.scratch() && path != area.outside()) Escaped(path);
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(area.outside())) {
    if (entry.path().filename() != "sentinel") Escaped(entry.path());
  }
  std::ifstream sentinel(area.outside() / "sentinel");
  std::string content((std::istreambuf_iterator<char>(sentinel)), std::istreambuf_iterator<char>());
  if (content != kSentinelContent) Escaped(area.outside() / "sentinel");
}

void EmptyScratch(const Area& area) {
  OpenUpFolders(area.scratch());
  fs::remove_all(area.scratch());
}

void Extract(orvane::tools::Archive& archive, const Area& area) {
  orvane::platform::FolderHandle root;
  if (!orvane::platform::FolderHandle::Open(area.scratch(), &root).ok()) std::abort();
  orvane::tools::FolderStart start;
  if (!orvane::tools::RemoveStaleStagingFolders(area.scratch(), root, &start).ok()) return;
  // Matching sets every item's action anew, so the plan serves both rounds.
  orvane::tools::ExtractionPlan& plan = archive.plan;
  if (!orvane::tools::MatchWithFolder(root, start.unfinished_files, &plan).ok()) return;
  orvane::tools::Extract(archive.file, plan, root,
                         start.empty ? orvane::tools::Placement::kInPlace
                                     : orvane::tools::Placement::kStaged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvane::platform::ReadLocalTimeZoneOnce();
  static const Area area;
  std::ofstream(area.archive(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  orvane::tools::ListArchive(area.archive(), [](const std::string&) {});
  orvane::tools::Archive archive;
  if (orvane::tools::ReadArchive(area.archive(), &archive).ok()) {
    orvane::tools::TestEntries(archive.file, archive.plan);
    fs::create_directory(area.scratch());
    for (int round = 0; round < 2; ++round) {
      Extract(archive, area);
      CheckNothingOutsideScratch(area);
    }
    EmptyScratch(area);
  }
  CheckNothingOutsideScratch(area);
  return 0;
}
