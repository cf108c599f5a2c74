// The progress window on Windows (or under Wine), shown by this test program (in a child of
// itself, see RanInChild) over a main window of its own. The step is a script run at each look
// the window takes at it, so that every state is checked at a known look and no case depends on
// how fast the machine is.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32_text.h"
#include "testsupport/desktop_driver_win32.h"
#include "testsupport/test_support.h"
#include "ui/display_text.h"
#include "ui/message_box.h"
#include "ui/progress_window.h"

namespace orvane::ui {
namespace {

using namespace std::chrono_literals;
using testing::ProgressView;
using testing::ViewProgressWindow;

constexpr char kHeading[] = "Uncompressing \xc3\xbc application...";
constexpr platform::WorkCounts kCounts{1, 3, 1000, 4000};
// Looks (50 ms apart) after which a script gives up: a state it waits for never came.
constexpr int kLookLimit = 600;

// A step whose every look runs `on_look` with the look's number (from 0); the step ends when
// it returns true. The window sees `counts` as the step's figures.
class ScriptedStep : public ProgressWatch {
 public:
  explicit ScriptedStep(std::function<bool(int)> on_look) : on_look_(std::move(on_look)) {}
  ProgressSnapshot Look() const override {
    const int look = looks_++;
    const bool ended = on_look_(look) || look >= kLookLimit;
    return {kHeading, counts, ended};
  }

  std::optional<platform::WorkCounts> counts = kCounts;

 private:
  std::function<bool(int)> on_look_;
  mutable int looks_ = 0;
};

// A shown top-level window of this thread that counts what reaches it.
class MainWindow {
 public:
  MainWindow() {
    WNDCLASSEXW window_class{sizeof window_class};
    window_class.lpfnWndProc = Procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"OrvaneTestMainWindow";
    RegisterClassExW(&window_class);
    window_ = CreateWindowExW(0, window_class.lpszClassName, L"Main", WS_OVERLAPPEDWINDOW, 120, 90,
                              600, 400, nullptr, nullptr, window_class.hInstance, this);
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
  }
  ~MainWindow() { DestroyWindow(window_); }

  HWND window_ = nullptr;
  int paints_ = 0;
  int inputs_ = 0;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      SetWindowLongPtrW(
          window, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == WM_PAINT) ++self->paints_;
    if (self != nullptr && (message == WM_KEYDOWN || message == WM_LBUTTONDOWN)) ++self->inputs_;
    return DefWindowProcW(window, message, wparam, lparam);
  }
};

// Sends `window` a key and a click, and asks it to repaint.
void Disturb(HWND window) {
  PostMessageW(window, WM_KEYDOWN, VK_RETURN, 1);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  InvalidateRect(window, nullptr, TRUE);
}

// The shown progress window, if any.
HWND ShownProgressWindow() {
  std::vector<HWND> shown = testing::WindowsTitled(kHeading);
  return shown.empty() ? nullptr : shown.front();
}

// A program can show windows on a desktop only when it starts there, with the desktop's display:
// each case runs again in a child of this program on a desktop of the test's own, and passes
// when the child does.
constexpr char kInChildVariable[] = "ORVANE_PROGRESS_WINDOW_CASE";

class ProgressWindowTest : public ::testing::Test {
 protected:
  // True once the case has run in the child; false in the child, which then runs it.
  bool RanInChild() {
    if (std::getenv(kInChildVariable) != nullptr) {
      EXPECT_TRUE(StartDialogFramework(nullptr));
      main_.emplace();
      return false;
    }
    testing::DesktopDriver desktop;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    testing::ProgramResult child = testing::RunProgram(
        platform::Narrow(self),
        {std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
        {.env = {{kInChildVariable, "1"}}});
    EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
    return true;
  }

  std::optional<MainWindow> main_;
};

TEST_F(ProgressWindowTest, ShowsOverTheMainWindowWhileTheOthersRepaintAndTakeNoInput) {
  if (RanInChild()) return;
  HWND progress = nullptr;
  int paints_before = 0;
  ScriptedStep step([&](int) {
    if (progress == nullptr) {
      progress = ShownProgressWindow();
      if (progress == nullptr) return false;
      EXPECT_EQ(GetWindow(progress, GW_OWNER), main_->window_);
      RECT main_place;
      GetWindowRect(main_->window_, &main_place);
      EXPECT_TRUE(testing::CentredOn(progress, main_place));
      EXPECT_FALSE(IsWindowEnabled(main_->window_));
      EXPECT_EQ(ViewProgressWindow(progress),
                (ProgressView{kHeading, DescribeWorkCounts(kCounts), 250}));
      paints_before = main_->paints_;
      Disturb(main_->window_);
      Disturb(progress);
      return false;
    }
    return main_->paints_ > paints_before;  // it has repainted: the step ends
  });

  ShowProgressWindow(step, 0ms);

  ASSERT_NE(progress, nullptr) << "no progress window was shown";
  EXPECT_GT(main_->paints_, paints_before) << "the main window did not repaint";
  EXPECT_FALSE(IsWindow(progress)) << "the progress window is still there";
  EXPECT_TRUE(IsWindowEnabled(main_->window_));
  EXPECT_EQ(main_->inputs_, 0) << "input reached the main window";
}

// Until the step's first figures come, the bar moves without telling how far it has come.
TEST_F(ProgressWindowTest, BeforeTheFirstFiguresTheBarShowsOnlyThatTheStepRuns) {
  if (RanInChild()) return;
  HWND progress = nullptr;
  const ProgressView with_figures{kHeading, DescribeWorkCounts(kCounts), 250};
  bool figures_shown = false;
  ScriptedStep step([&](int) {
    if (progress == nullptr) {
      progress = ShownProgressWindow();
      if (progress == nullptr) return false;
      EXPECT_EQ(ViewProgressWindow(progress), (ProgressView{kHeading, " ", -1}));
      step.counts = kCounts;
      return false;
    }
    figures_shown = ViewProgressWindow(progress) == with_figures;
    return figures_shown;
  });
  step.counts = std::nullopt;

  ShowProgressWindow(step, 0ms);

  ASSERT_NE(progress, nullptr) << "no progress window was shown";
  EXPECT_TRUE(figures_shown) << "the figures did not come";
}

// With a delay longer than the step, nothing is shown, and meanwhile the main window repaints
// and takes no input all the same.
TEST_F(ProgressWindowTest, AStepShorterThanTheDelayShowsNoWindow) {
  if (RanInChild()) return;
  bool disabled = true, window_seen = false;
  int paints_before = 0;
  ScriptedStep step([&](int look) {
    disabled = disabled && !IsWindowEnabled(main_->window_);
    window_seen = window_seen || ShownProgressWindow() != nullptr;
    if (look == 0) {
      paints_before = main_->paints_;
      Disturb(main_->window_);
      return false;
    }
    return main_->paints_ > paints_before;
  });

  ShowProgressWindow(step, 1h);

  EXPECT_FALSE(window_seen);
  EXPECT_TRUE(disabled);
  EXPECT_GT(main_->paints_, paints_before) << "the main window did not repaint";
  EXPECT_TRUE(IsWindowEnabled(main_->window_));
  EXPECT_EQ(main_->inputs_, 0) << "input reached the main window";
}

}  // namespace
}  // namespace orvane::ui
