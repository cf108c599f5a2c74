// One package at work, step by step: the steps that the three programs take on a package, each
// a method whose result says how it went. The Launcher takes Open, Unpack, RunApplication,
// Repack and Remove; the Restorer the first two and then keeps the folder for good; the Builder
// makes a new package with OpenNew, Pack and Remove.
//
// The session never loses the user's work: a folder is filled only when no other program uses
// it and the folder rule allows it; a launch takes back an existing folder only when a launch of
// this same package left it there; whenever the folder cannot be packed safely it stays with
// all its changes and the archive as it was; and a folder the session did not create is never
// removed on a failure.
#pragma once

#include <functional>
#include <string>

#include "package/folder_lock.h"
#include "platform/file_lock.h"
#include "platform/filesystem.h"
#include "platform/held_folder.h"
#include "platform/process.h"
#include "platform/program_files.h"
#include "platform/user_interface.h"

namespace orvane {

// What a step came to: OK, or the message that says what went wrong.
struct StepResult {
  std::string text;  // empty when the step went well
  bool ok() const { return text.empty(); }
};

// What the folder is unpacked for.
enum class FolderUse {
  kLaunch,   // filled, run, packed and removed again
  kRestore,  // filled for good: an existing folder is simply used
};

class PackageSession {
 public:
  // `start_dir` is where the tools are looked for first; `program` names the caller in messages
  // ("ovlaunch").
  // Progress lines go to `ui`.
  PackageSession(std::string start_dir, std::string program, platform::UserInterface& ui);
  // The children hold pointers to its locks.
  PackageSession(const PackageSession&) = delete;
  PackageSession& operator=(const PackageSession&) = delete;

  // Reads the companion file of `archive` (made absolute against the start directory), takes
  // the package's lock, checks the folder rule and takes the folder's lock.
  StepResult Open(const std::string& archive);

  // A new package of `folder` (absolute) that runs `executable`: names its files in the start
  // directory after the folder and the current time (no file may have either name yet), checks
  // that the folder may be packed and removed, that no launch runs in it, and takes the
  // folder's lock.
  StepResult OpenNew(const std::string& folder, const std::string& executable);

  // Packs the folder of a new package into its archive and writes the companion file beside it,
  // both as new files that take no other package's name; on failure the folder stays as it is,
  // and neither file is left.
  StepResult Pack();

  // Makes the folder and extracts the archive into it. For a restore, an existing folder is
  // used. A launch takes back a folder only when a run of this same package left it, and the
  // record and the folder are the user's own: one that it left being filled is filled again, one
  // that its application had is used as the application left it (nothing is extracted), and one
  // that was left being removed is removed first.
  StepResult Unpack(FolderUse use);

  // Runs the application in its folder and waits for it and for every program it started;
  // fails when it could not be started.
  StepResult RunApplication();

  // Packs the folder back into the archive; on failure the folder stays with every change.
  StepResult Repack();

  // Removes the folder, and with it the record that a launch left it, unless a program still
  // works in it. After Pack, a failure still leaves a complete package. A removal cut short is
  // finished by the next run.
  StepResult Remove();

  // The folder is here for good (a restore): no launch may take it for one it left behind.
  void KeepForGood();

  const std::string& archive() const { return archive_; }
  const std::string& companion() const { return companion_; }
  const std::string& executable() const { return executable_; }
  const std::string& folder() const { return folder_; }

 private:
  using ProgressCallback = std::function<void(const platform::WorkCounts&)>;
  // Runs `work`, a long step of `phase` that `heading` names, through the user interface: `work`
  // gets the callback that tells it how far the step has come. A launch and a restore also
  // write the heading as their progress line.
  void RunLongStep(platform::Phase phase, const char* heading,
                   const std::function<void(const ProgressCallback&)>& work);
  // How a program is started in the folder: as every child, and with `progress` (if any) told
  // how far it has come.
  platform::ChildOptions InTheFolder(const ProgressCallback& progress) const;
  StepResult MakeOrTakeBackFolder(FolderUse use, bool* created);
  StepResult FinishEarlierRemoval();
  StepResult HoldExistingFolder();
  StepResult TakeBackLeftFolder();
  StepResult CheckFolderStillThere() const;
  StepResult AbandonUnpack(bool remove_folder, StepResult result);

  const std::string start_dir_;
  const std::string program_;
  bool new_package_ = false;  // OpenNew, not Open
  platform::UserInterface& ui_;
  std::string archive_;
  std::string archive_name_;  // a new package's archive, in the start directory
  std::string companion_;
  std::string folder_;
  platform::HeldFolder held_folder_;  // from its creation (or opening) to its removal
  std::string executable_;
  platform::ProgramFile packer_;  // the zip.exe that OpenNew found and holds open, for Pack
  platform::FileLock package_lock_;
  FolderLock folder_lock_;
  platform::ChildOptions children_;  // how every child is started: both locks go along
  platform::FileInfo archive_before_;
  std::string extracted_at_;      // set when a launch filled a new folder
  std::string package_identity_;  // the archive's resolved path, as the folder lock records it
  FolderState taken_back_ = FolderState::kUnpacking;  // what a launch found a left folder in
};

}  // namespace orvane
