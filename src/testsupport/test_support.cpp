/*
 * Implements the system-independent test helpers: temporary folders removed with their contents,
 * polling for a condition, reading and writing files by UTF-8 path, building expected message
 * texts, and listing folder trees so that two trees compare as text. Paths arrive as UTF-8 strings
 * and pass through Utf8Path before each filesystem call, and come back through Utf8, so that names
 * outside ASCII survive on Windows too. DescribeTree is the common base of InfoZipTree and
 * ExtractedTree, which extract an archive into a fresh TempDir with an external unzip and list the
 * result. PackFolder is their counterpart for making archives.
 */
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/filesystem.h"
#include "platform/program_files.h"

namespace orvane::testing {
namespace fs = std::filesystem;

namespace {

// The path that the UTF-8 string `path` names (a plain string is taken in the system's own
// encoding, which on Windows is not UTF-8).
fs::path Utf8Path(const std::string& path) {
  // Copies the bytes unchanged into a u8string, so that fs::path reads them as UTF-8 rather than
  // in the narrow system encoding.
  return fs::path(std::u8string(path.begin(), path.end()));
}

// The reverse of Utf8Path: the path's UTF-8 bytes as a plain std::string, whatever the system's
// narrow encoding is.
std::string Utf8(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

// ORVANE_BIN_DIR is a macro that the build must define; its text is returned as it is.
std::string BinDir() { return ORVANE_BIN_DIR; }

TempDir::TempDir() {
  std::random_device random;
  // Draws random names until create_directory makes a new folder; false means the name already
  // existed, so another name is drawn. The 101st clash gives up with an exception.
  for (int attempt = 0; path_.empty(); ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("orvane-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      // canonical gives an absolute path with any symbolic links in the system's temporary path
      // resolved.
      path_ = fs::canonical(candidate).string();
    } else if (attempt == 100) {
      throw std::runtime_error("cannot make a temporary folder");
    }
  }
}

TempDir::~TempDir() {
  // Every step reports through this error_code so that the destructor never throws; removal goes
  // as far as it can and failures are dropped.
  std::error_code ignored;
  // Tests may leave read-only folders behind, and Windows removes no read-only file: make them
  // writable so removal succeeds.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are skipped because fs::permissions follows them, and their targets may lie outside
    // this folder.
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::add, ignored);
      if (it->is_directory(ignored)) {
        // A folder also needs the execute bit before its entries can be removed.
        fs::permissions(it->path(), fs::perms::owner_exec, fs::perm_options::add, ignored);
      }
    }
  }
  fs::remove_all(path_, ignored);
}

// done is checked before the deadline as well, so a condition that already holds returns true at
// once, even with a zero limit.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int BackgroundProgram::Wait(std::chrono::milliseconds limit) {
  // ExitCode stores exit_code_ when it sees the end, so it is dereferenced only after has_value
  // held; -1 means the program still runs.
  return PollUntil([this] { return ExitCode().has_value(); }, limit) ? *exit_code_ : -1;
}

// folder is declared before in and err, so their paths exist here. Both files are made before the
// program starts: stdin with the input and stderr empty, so the child can open both and Err can
// read stderr while the program runs.
BackgroundProgram::StreamFiles::StreamFiles(const std::string& input) {
  WriteFile(in, input);
  WriteFile(err, "");
}

std::string BackgroundProgram::Err() const { return ReadFile(streams_.err); }

std::string BackgroundProgram::Describe() {
  std::optional<int> exit_code = ExitCode();
  // Example: "ended with 1, standard error: \"boom\"" or "still running, standard error: \"\"".
  return (exit_code ? "ended with " + std::to_string(*exit_code) : "still running") +
         ", standard error: \"" + Err() + "\"";
}

void MakeDirs(const std::string& path) { fs::create_directories(Utf8Path(path)); }

void WriteFile(const std::string& path, const std::string& content, unsigned mode) {
  // ofstream makes no folders, so the parents come first. The mode is set after the write, so a
  // read-only mode such as 0444 does not stop the content from being written.
  fs::create_directories(Utf8Path(path).parent_path());
  std::ofstream(Utf8Path(path), std::ios::binary | std::ios::trunc) << content;
  std::error_code ignored;  // as chmod's result was: a test that cares reads the mode back
  fs::permissions(Utf8Path(path), static_cast<fs::perms>(mode), ignored);
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps "\r\n" as written. An unreadable file throws rather than giving empty text,
  // so a missing file is told apart from an empty one.
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool SymlinksWork(const std::string& folder) {
  fs::path link = fs::path(folder) / "orvane-link-probe";
  std::error_code error;
  // The link's target does not exist; creating it still works where links are supported, and
  // symlink_status checks the link itself. Any error gives false, and the probe is removed either
  // way.
  fs::create_symlink("target", link, error);
  bool made = !error && fs::is_symlink(fs::symlink_status(link, error));
  fs::remove(link, error);
  return made;
}

std::string SystemPath(std::string path) {
  // Example: "C:/tmp/a" becomes "C:\tmp\a" on Windows; elsewhere the text stays unchanged.
  if (kOnWindows) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string TextOutput(std::string text) {
  // Erases only the '\r' of each "\r\n" and resumes at the same index, which now holds the '\n',
  // so "a\r\n\r\nb" becomes "a\n\nb"; a lone '\r' stays.
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
  return text;
}

bool ChangeCurrentDirectory(const std::string& dir) {
  std::error_code error;
  // The error_code overload reports failure instead of throwing.
  std::filesystem::current_path(dir, error);
  return !error;
}

void CopyPrograms(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // overwrite_existing lets a folder be prepared again; a program missing from BinDir throws
    // filesystem_error.
    fs::copy_file(Utf8Path(BinDir()) / name, Utf8Path(folder) / name,
                  fs::copy_options::overwrite_existing);
  }
}

std::string ToolNotFoundText(const std::string& missing, const std::string& start_dir,
                             const std::string& program_folder, const std::string& passed_over) {
  // The third place comes from the program folder: its parent plus libexec/orvane, so "/opt/x/bin"
  // gives "/opt/x/libexec/orvane" (with backslashes on Windows). passed_over is appended as it is,
  // so each of its lines must begin with "\n".
  return missing + "\nSearched in:\n  " + start_dir + " (the start directory)\n  " +
         program_folder + " (the program's folder)\n  " +
         SystemPath(Utf8(fs::path(program_folder).parent_path()) + "/libexec/orvane") +
         passed_over + "\nProcess aborted!";
}

std::string WithoutAborted(std::string text) {
  const std::string aborted = "\nProcess aborted!";
  // Only a trailing occurrence is removed; text without one comes back unchanged.
  if (text.ends_with(aborted)) text.resize(text.size() - aborted.size());
  return text;
}

std::string TestProgramFolder() {
  std::string folder;
  // Any failed status becomes an exception, so callers get a folder or nothing.
  if (!platform::RunningProgramFolder(&folder).ok()) throw std::runtime_error("no program folder");
  return folder;
}

std::string DescribeTree(const std::string& root) {
  // A std::set sorts the lines and drops duplicates, so the listing does not depend on the order
  // in which the iterator visits entries.
  std::set<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(Utf8Path(root));
       it != fs::recursive_directory_iterator(); ++it) {
    // symlink_status describes a link as a link, not as its target; the iterator does not follow
    // directory links by default, so a linked folder is not entered.
    fs::file_status status = fs::symlink_status(it->path());
    platform::FileInfo info;
    // A failed GetFileInfo is a non-fatal test failure naming the path; the line is still written
    // with whatever info then holds.
    EXPECT_TRUE(platform::GetFileInfo(Utf8(it->path()), &info).ok()) << it->path();
    std::ostringstream line;
    // Relative paths with '/' separators make listings comparable across different roots and
    // systems.
    std::u8string relative = it->path().lexically_relative(Utf8Path(root)).generic_u8string();
    // Example line: "sub/a.txt 644 file hello"; the mode is printed in octal.
    line << std::string(relative.begin(), relative.end()) << ' ' << std::oct << info.mode << ' ';
    if (fs::is_symlink(status)) {
      line << "link -> " << Utf8(fs::read_symlink(it->path()));
    } else if (fs::is_directory(status)) {
      line << "dir";
    } else {
      // A file's whole content goes into its line, so contents are compared too; a newline in the
      // content splits the line in the listing.
      line << "file " << ReadFile(Utf8(it->path()));
    }
    lines.insert(line.str());
  }
  std::string listing;
  for (const std::string& line : lines) listing += line + "\n";
  return listing;
}

namespace {

std::string TreeExtractedBy(const std::string& program, const std::vector<std::string>& arguments) {
  TempDir out;
  // The fresh TempDir is the working folder, so the archive must be named by a path that works
  // from there, such as an absolute one. A failed run is a non-fatal failure, and the tree is
  // still listed before out removes it.
  ProgramResult result = RunProgram(program, arguments, {.working_dir = out.path()});
  EXPECT_EQ(result.exit_code, 0) << program << ": " << result.err;
  return DescribeTree(out.path());
}

}  // namespace

std::string InfoZipTree(const std::string& archive) {
  return TreeExtractedBy("/usr/bin/unzip", {"-q", archive});
}

std::string ExtractedTree(const std::string& archive) {
  return kOnWindows ? TreeExtractedBy(BinDir() + "/unzip.exe", {archive}) : InfoZipTree(archive);
}

ProgramResult PackFolder(const std::string& folder, const std::string& archive) {
  // "-1r" means the fastest compression and recursion; "-y" stores links as links. The entry
  // arguments are relative to the working folder.
  return kOnWindows
             ? RunProgram(BinDir() + "/zip.exe", {"-1r", archive, "*.*"}, {.working_dir = folder})
             : RunProgram("/usr/bin/zip", {"-q", "-r", "-y", archive, "."},
                          {.working_dir = folder});
}

std::string ProgramFileName(const std::string& name) { return kOnWindows ? name + ".exe" : name; }

}  // namespace orvane::testing
