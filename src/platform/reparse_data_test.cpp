// How the Windows files read the target of a symbolic link or junction from the reparse data that
// Windows keeps for it. Wine makes no reparse points (see folder_handle_test.cpp), so the data
// is laid out here as Windows lays it out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/windows_support_win32.h"

namespace orvane::platform {
namespace {

constexpr ULONG kRelative = 1;  // SYMLINK_FLAG_RELATIVE

// The reparse data of a link with `tag`: the header, a symbolic link's flags, then the
// substitute name and the print name one after the other.
std::string ReparseData(DWORD tag, const std::wstring& substitute, const std::wstring& print,
                        ULONG flags = 0) {
  const WORD substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const WORD print_bytes = static_cast<WORD>(print.size() * sizeof(wchar_t));
  std::string names(reinterpret_cast<const char*>(substitute.data()), substitute_bytes);
  names.append(reinterpret_cast<const char*>(print.data()), print_bytes);
  if (tag == IO_REPARSE_TAG_SYMLINK) {
    names.insert(0, reinterpret_cast<const char*>(&flags), sizeof flags);
  }
  const WORD header[] = {static_cast<WORD>(8 + names.size()), 0, 0, substitute_bytes,
                         substitute_bytes, print_bytes};
  std::string data(reinterpret_cast<const char*>(&tag), sizeof tag);
  data.append(reinterpret_cast<const char*>(header), sizeof header);
  return data + names;
}

TEST(ReparseDataTest, LinksAndJunctionsGiveTheTargetTheirPrintNameShows) {
  struct Case {
    const char* name;
    std::string data;
    std::string target;
  };
  const Case cases[] = {
      {"absolute symbolic link",
       ReparseData(IO_REPARSE_TAG_SYMLINK, L"\\??\\C:\\Data\\notes", L"C:\\Data\\notes"),
       "C:\\Data\\notes"},
      // As archives hold a relative link.
      {"relative symbolic link",
       ReparseData(IO_REPARSE_TAG_SYMLINK, L"..\\shared\\notes", L"..\\shared\\notes", kRelative),
       "../shared/notes"},
      {"junction", ReparseData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\D:\\Apps", L"D:\\Apps"),
       "D:\\Apps"},
      {"junction without a print name",
       ReparseData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\D:\\Apps", L""), "\\??\\D:\\Apps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string target;
    Status status = LinkTargetFromReparseData(c.data, "link", &target);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(target, c.target);
  }
}

TEST(ReparseDataTest, DataOfNoLinkOrCutShortIsRefused) {
  const std::string link = ReparseData(IO_REPARSE_TAG_SYMLINK, L"\\??\\C:\\x", L"C:\\x");
  const struct {
    std::string data;
    const char* reason;
  } cases[] = {
      {link.substr(0, link.size() - 2), "its link data is damaged"},
      {link.substr(0, 6), "its link data is damaged"},
      {ReparseData(IO_REPARSE_TAG_DEDUP, L"x", L"x"), "is not a symbolic link"},
  };
  for (const auto& c : cases) {
    std::string target = "unchanged";
    Status status = LinkTargetFromReparseData(c.data, "dir/link", &target);
    EXPECT_EQ(status.message(), std::string("dir/link: ") + c.reason);
    EXPECT_EQ(target, "unchanged");
  }
}

}  // namespace
}  // namespace orvane::platform
