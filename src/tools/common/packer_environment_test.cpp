// The launcher's side writes ORVANE_EXTRACTED_AT, zip.exe's side reads it: the two agree on every
// moment, and zip.exe takes nothing else for a time.
#include "tools/common/packer_environment.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orvane {
namespace {

// Spelled out here rather than taken from the header, so the expected values do not rest on the
// constant under test.
constexpr Nanoseconds kSecond = 1'000'000'000;

TEST(ExtractedAtTest, WhatTheLauncherWritesZipExeReadsAsTheSameMoment) {
  struct Moment {
    std::int64_t seconds;
    std::int32_t nanoseconds;
  };
  // Covers zero, single units, the largest fraction, and a fraction of 500 whose leading zeros the
  // formatter must keep for the parser to accept it.
  for (Moment moment : {Moment{0, 0}, Moment{1, 1}, Moment{1'700'000'000, 123'456'789},
                        Moment{1'700'000'000, 999'999'999}, Moment{4'102'444'800, 500}}) {
    const std::string value = FormatExtractedAt(moment.seconds, moment.nanoseconds);
    SCOPED_TRACE(value);
    EXPECT_EQ(ParseExtractedAt(value), moment.seconds * kSecond + moment.nanoseconds);
  }
}

TEST(ExtractedAtTest, OnlySecondsPointNineDigitsIsATime) {
  EXPECT_EQ(ParseExtractedAt("1700000000.123456789"), 1'700'000'000 * kSecond + 123'456'789);
  EXPECT_EQ(ParseExtractedAt("0.000000000"), 0);
  // Leading zeros in the seconds are accepted, so "0001" reads as one second.
  EXPECT_EQ(ParseExtractedAt("0001.000000001"), kSecond + 1);
  // Misplaced or missing points, eight or ten fraction digits, signs, spaces, hex, a second point,
  // and oversized seconds: 11 digits are within the 12-digit limit but above kLastSecond, while 22
  // digits fail the length test.
  for (const char* wrong :
       {"", "1700000000", "1700000000.", ".123456789", "1700000000.12345678",
        "1700000000.1234567890", "1700000000,123456789", "-1.000000000", "+1.000000000",
        " 1.000000000", "1.000000000 ", "1.00000000x", "0x10.000000000", "1.2.000000000",
        "99999999999.000000000", "9999999999999999999999.000000000"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(ParseExtractedAt(wrong), std::nullopt);
  }
}

}  // namespace
}  // namespace orvane
