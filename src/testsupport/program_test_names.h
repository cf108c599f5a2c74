// The helpers of test_support.h that every test of a real program uses, named in one place: such
// a test writes `using namespace testing::program_test_names;` in its own namespace in place of
// a list of using-declarations, and adds its own names beside it.
#pragma once

#include "testsupport/test_support.h"

namespace orvane::testing::program_test_names {

using orvane::testing::MakeDirs;
using orvane::testing::ProgramResult;
using orvane::testing::ReadFile;
using orvane::testing::RunProgram;
using orvane::testing::TempDir;
using orvane::testing::WriteFile;

}  // namespace orvane::testing::program_test_names
