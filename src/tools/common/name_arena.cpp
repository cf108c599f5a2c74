/*
 * Hands out copies of names from chunks that are neither freed nor moved until the arena is
 * destroyed. Reserve starts a new chunk whenever the current one lacks room, and the old chunk's
 * tail stays unused.
 */
#include "tools/common/name_arena.h"

#include <algorithm>
#include <cstring>

namespace orvane::tools {

namespace {
constexpr std::size_t kNameChunk = 64 * 1024;
}  // namespace

char* NameArena::Reserve(std::size_t size) {
  if (size > capacity_ - used_) {
    // A name longer than 64 KiB gets a chunk of exactly its own size.
    capacity_ = std::max(kNameChunk, size);
    chunks_.push_back(std::make_unique<char[]>(capacity_));
    used_ = 0;
  }
  // With no chunk yet and a size of 0, the test above is 0 > 0, so no chunk is made and a null
  // start is returned; Add then copies nothing.
  char* start = chunks_.empty() ? nullptr : chunks_.back().get() + used_;
  used_ += size;
  return start;
}

std::string_view NameArena::Add(std::string_view name) { return Add(name, {}); }

std::string_view NameArena::Add(std::string_view name, std::string_view suffix) {
  char* start = Reserve(name.size() + suffix.size());
  if (!name.empty()) std::memcpy(start, name.data(), name.size());
  if (!suffix.empty()) std::memcpy(start + name.size(), suffix.data(), suffix.size());
  return {start, name.size() + suffix.size()};
}

}  // namespace orvane::tools
