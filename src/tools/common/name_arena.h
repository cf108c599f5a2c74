// Storage for many short names (an archive's entries, a folder's files) that never moves, so that
// views of them stay valid: one allocation per 64 KiB of names rather than one per name, which
// keeps memory at the names' own bytes for hundreds of thousands of them.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace orvane::tools {

class NameArena {
 public:
  // A copy of `name` that lives as long as the arena.
  std::string_view Add(std::string_view name);
  // A copy of `name` followed by `suffix`, in one piece.
  std::string_view Add(std::string_view name, std::string_view suffix);

 private:
  char* Reserve(std::size_t size);

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace orvane::tools
