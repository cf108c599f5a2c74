// How a program that makes a new package tells zip.exe that the archive it names must be a new
// one: this variable, set to "1" in zip.exe's environment. zip.exe then fails, leaving everything
// as it is, when a file has the archive's name as it starts or takes that name before the new
// archive gets it; an existing archive is never updated. The command line stays as it is, and
// another zip.exe simply ignores the variable.
#pragma once

namespace orvane {

inline constexpr char kNewArchiveVariable[] = "ORVANE_NEW_ARCHIVE";

// zip.exe's exit status when a new archive's name is taken, asked for or not: as EX_TEMPFAIL of
// sysexits.h, a failure that may pass when tried again. Any other failure exits with 1.
inline constexpr int kArchiveNameTakenStatus = 75;

}  // namespace orvane
