// The progress window on Windows: a popup of its own, titled with the heading, that shows the
// heading in bold, the figures and a bar of the common controls. It is laid out in the system's
// message font at the DPI of the screen it is on, and again when it is moved to another one.
// Meanwhile the program's other windows keep repainting and take no input: they are disabled,
// and input that comes meanwhile, to any of them or to the progress window, is dropped.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/win32_text.h"
#include "ui/display_text.h"
#include "ui/progress_window.h"

namespace orvane::ui {
namespace {

constexpr wchar_t kWindowClass[] = L"OrvaneProgressWindow";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION;
constexpr DWORD kExtendedStyle = WS_EX_DLGMODALFRAME;
// Milliseconds between looks at the step, which has no event of its own to wait on.
constexpr DWORD kLookInterval = 50;
// The layout in dialog units (a quarter of the font's average width, an eighth of its height).
constexpr int kMargin = 7, kGap = 4, kBarWidth = 200, kBarHeight = 10;

bool IsInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

// Hands every waiting message to its window, but input, which is dropped.
void DispatchAllButInput() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (IsInput(message.message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Disables this thread's shown windows while it lives, as a modal window does.
class ThreadWindowsDisabled {
 public:
  ThreadWindowsDisabled() {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM disabled) {
          if (IsWindowVisible(window) && IsWindowEnabled(window)) {
            EnableWindow(window, FALSE);
            reinterpret_cast<std::vector<HWND>*>(disabled)->push_back(window);
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&disabled_));
  }
  ~ThreadWindowsDisabled() {
    for (HWND window : disabled_) EnableWindow(window, TRUE);
  }
  ThreadWindowsDisabled(const ThreadWindowsDisabled&) = delete;
  ThreadWindowsDisabled& operator=(const ThreadWindowsDisabled&) = delete;

  // The program's main window: the topmost shown one that no other window owns; null when
  // there is none.
  HWND MainWindow() const {
    for (HWND window : disabled_) {
      if (GetWindow(window, GW_OWNER) == nullptr) return window;
    }
    return nullptr;
  }

 private:
  std::vector<HWND> disabled_;
};

// The width of `text` in `font`, in pixels.
int TextWidth(HDC dc, HFONT font, const std::wstring& text) {
  HGDIOBJ before = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, before);
  return size.cx;
}

// Pixels per 4 horizontal and per 8 vertical dialog units in `font`, reckoned as the dialog
// manager does.
SIZE DialogBaseUnits(HDC dc, HFONT font) {
  HGDIOBJ before = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, before);
  const int alphabet = TextWidth(dc, font, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return {(alphabet / 26 + 1) / 2, metrics.tmHeight};
}

// The point that puts a window of `size` in the middle of `owner`, or of the primary screen's
// work area without one, kept inside the work area of that screen.
POINT CentredPlace(HWND owner, SIZE size) {
  MONITORINFO screen{sizeof screen};
  RECT around{};
  if (owner != nullptr) {
    GetWindowRect(owner, &around);
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &screen);
  } else {
    GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &screen);
    around = screen.rcWork;
  }
  const RECT& area = screen.rcWork;
  auto centre = [](LONG low, LONG high, LONG extent, LONG area_low, LONG area_high) {
    return std::max(area_low, std::min(low + (high - low - extent) / 2, area_high - extent));
  };
  return {centre(around.left, around.right, size.cx, area.left, area.right),
          centre(around.top, around.bottom, size.cy, area.top, area.bottom)};
}

class ProgressWindow {
 public:
  ProgressWindow(HWND owner, const std::string& heading) {
    const std::wstring title = platform::Widen(DisplayText(heading));
    HINSTANCE program = GetModuleHandleW(nullptr);
    window_ = CreateWindowExW(kExtendedStyle, RegisteredClass(), title.c_str(), kStyle, 0, 0, 1, 1,
                              owner, nullptr, program, this);
    heading_ = CreateWindowExW(0, WC_STATICW, title.c_str(),
                               WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 0,
                               0, 0, window_, nullptr, program, nullptr);
    figures_ = CreateWindowExW(0, WC_STATICW, L" ",
                               WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 0,
                               0, 0, window_, nullptr, program, nullptr);
    bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_,
                           nullptr, program, nullptr);
    SendMessageW(bar_, PBM_SETRANGE32, 0, kProgressBarRange);
    // Put at the middle first: the screen it is on then gives the DPI it is laid out for.
    const POINT middle = CentredPlace(owner, {0, 0});
    SetWindowPos(window_, nullptr, middle.x, middle.y, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE);
    const SIZE size = LayOut(GetDpiForWindow(window_));
    const POINT place = CentredPlace(owner, size);
    SetWindowPos(window_, nullptr, place.x, place.y, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window_, SW_SHOW);
  }
  ~ProgressWindow() {
    DestroyWindow(window_);  // and its children
    DeleteObject(font_);
    DeleteObject(bold_font_);
  }
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void ShowFigures(const ProgressSnapshot& snapshot) {
    if (snapshot.counts) {
      std::wstring figures = platform::Widen(DescribeWorkCounts(*snapshot.counts));
      if (figures != figures_text_) SetWindowTextW(figures_, figures.c_str());
      figures_text_ = std::move(figures);
    }
    const int position = ProgressBarPosition(snapshot.counts);
    const bool marquee = position < 0;
    if (marquee != ((GetWindowLongW(bar_, GWL_STYLE) & PBS_MARQUEE) != 0)) {
      if (!marquee) SendMessageW(bar_, PBM_SETMARQUEE, FALSE, 0);
      SetWindowLongW(bar_, GWL_STYLE, GetWindowLongW(bar_, GWL_STYLE) ^ PBS_MARQUEE);
      if (marquee) SendMessageW(bar_, PBM_SETMARQUEE, TRUE, 0);
    }
    if (!marquee) SendMessageW(bar_, PBM_SETPOS, position, 0);
  }

 private:
  // The window class, registered on first use (none when that fails: no window is made then).
  static const wchar_t* RegisteredClass() {
    static const ATOM window_class = [] {
      WNDCLASSEXW description{sizeof description};
      description.lpfnWndProc = Procedure;
      description.hInstance = GetModuleHandleW(nullptr);
      description.hCursor = LoadCursorW(nullptr, IDC_WAIT);
      description.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
      description.lpszClassName = kWindowClass;
      return RegisterClassExW(&description);
    }();
    return MAKEINTATOM(window_class);
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    }
    auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_DPICHANGED: {  // moved to a screen of another DPI: the system suggests where
        const RECT& suggested = *reinterpret_cast<const RECT*>(lparam);
        const SIZE size = self->LayOut(HIWORD(wparam));
        SetWindowPos(window, nullptr, suggested.left, suggested.top, size.cx, size.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_CLOSE:
        return 0;  // it goes when the step ends
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  // Makes the fonts for `dpi`, places the heading, the figures and the bar below one another,
  // and returns the size the window needs for them.
  SIZE LayOut(UINT dpi) {
    NONCLIENTMETRICSW metrics{sizeof metrics};
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
    DeleteObject(font_);
    DeleteObject(bold_font_);
    font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    metrics.lfMessageFont.lfWeight = FW_BOLD;
    bold_font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    SendMessageW(heading_, WM_SETFONT, reinterpret_cast<WPARAM>(bold_font_), FALSE);
    SendMessageW(figures_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

    HDC dc = GetDC(window_);
    const SIZE base = DialogBaseUnits(dc, font_);
    const int heading_width = TextWidth(dc, bold_font_, Text(heading_));
    ReleaseDC(window_, dc);
    auto across = [&](int units) { return MulDiv(units, base.cx, 4); };
    auto down = [&](int units) { return MulDiv(units, base.cy, 8); };

    const int width = std::max(across(kBarWidth), heading_width);
    const int line = base.cy;
    int top = down(kMargin);
    for (HWND label : {heading_, figures_}) {
      MoveWindow(label, across(kMargin), top, width, line, TRUE);
      top += line + down(kGap);
    }
    MoveWindow(bar_, across(kMargin), top, width, down(kBarHeight), TRUE);
    RECT frame{0, 0, width + 2 * across(kMargin), top + down(kBarHeight) + down(kMargin)};
    AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExtendedStyle, dpi);
    return {frame.right - frame.left, frame.bottom - frame.top};
  }

  static std::wstring Text(HWND window) {
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
    return text;
  }

  HWND window_ = nullptr, heading_ = nullptr, figures_ = nullptr, bar_ = nullptr;
  HFONT font_ = nullptr, bold_font_ = nullptr;
  std::wstring figures_text_ = L" ";
};

}  // namespace

void ShowProgressWindow(const ProgressWatch& watch, std::chrono::milliseconds delay) {
  const auto shown_from = std::chrono::steady_clock::now() + delay;
  // Declared first, so gone last: when it goes, the other windows take input again, and the
  // one that owns it becomes the active window again.
  std::optional<ProgressWindow> window;
  ThreadWindowsDisabled no_input;
  for (ProgressSnapshot snapshot = watch.Look(); !snapshot.ended; snapshot = watch.Look()) {
    if (!window && std::chrono::steady_clock::now() >= shown_from) {
      window.emplace(no_input.MainWindow(), snapshot.heading);
    }
    if (window) window->ShowFigures(snapshot);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kLookInterval, QS_ALLINPUT);
    DispatchAllButInput();
  }
  DispatchAllButInput();  // drops the input that came last, while the others still take none
}

}  // namespace orvane::ui
