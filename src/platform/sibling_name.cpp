#include "platform/sibling_name.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>

namespace orvane::platform {
namespace {

constexpr char kSiblingInfix[] = ".new-";
constexpr std::size_t kSiblingInfixSize = sizeof kSiblingInfix - 1;
constexpr std::size_t kSiblingSuffixSize = 8;
constexpr char kSiblingDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// `target`, `infix` and eight characters that differ on each call.
std::string UniqueName(const std::string& target, const char* infix) {
  // The clock, a per-process random start and a counter: two writers, or two calls in one
  // tick, get different names.
  static std::atomic<std::uint64_t> counter{std::random_device()()};
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  std::uint64_t mix = static_cast<std::uint64_t>(ticks) ^ (++counter * 0x9e3779b97f4a7c15ull);
  std::string name = target + infix;
  for (std::size_t i = 0; i < kSiblingSuffixSize; ++i, mix /= 36) name += kSiblingDigits[mix % 36];
  return name;
}

}  // namespace

std::string SiblingName(const std::string& target) { return UniqueName(target, kSiblingInfix); }

std::string AsideName(const std::string& target) { return UniqueName(target, ".old-"); }

bool IsSiblingName(const std::string& name, const std::string& base) {
  if (name.size() != base.size() + kSiblingInfixSize + kSiblingSuffixSize ||
      name.compare(0, base.size(), base) != 0 ||
      name.compare(base.size(), kSiblingInfixSize, kSiblingInfix) != 0) {
    return false;
  }
  for (std::size_t i = base.size() + kSiblingInfixSize; i < name.size(); ++i) {
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'z'))) return false;
  }
  return true;
}

}  // namespace orvane::platform
