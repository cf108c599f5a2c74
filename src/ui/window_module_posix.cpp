/*
 * Finds and loads the shared window library at most once per process, looking beside the running
 * program first and then in the installation's module folder, and returns its table of window
 * functions. LoadWindowModule keeps the outcome in a function-local static, so a failure is
 * remembered too and its reason is given again on every call. StartWindows needs that table before
 * it starts the dialog framework, and DisplayNamed reports whether the environment names an X or
 * Wayland display.
 */
#include <dlfcn.h>

#include <cstdlib>

#include "platform/filesystem.h"
#include "platform/program_files.h"
#include "ui/window_module.h"

namespace orvane::ui {
namespace {

constexpr char kModuleName[] = "liborvane_gui.so";
constexpr char kEntryName[] = "OrvaneWindowFunctions";

struct LoadedModule {
  const WindowFunctions* functions = nullptr;
  std::string failure;
};

LoadedModule Load() {
  std::string folder;
  if (Status status = platform::RunningProgramFolder(&folder); !status.ok()) {
    return {nullptr, "the program's own folder is unknown: " + status.message()};
  }
  std::string failure;
  // Where an installation keeps it, from its bin/ (ORVANE_MODULE_DIR comes from the build).
  const std::string installed = platform::JoinPath(folder, "../" ORVANE_MODULE_DIR);
  for (const std::string& path :
       {platform::JoinPath(folder, kModuleName), platform::JoinPath(installed, kModuleName)}) {
    // A missing file moves the search to the next place, but a file that exists and fails to open
    // or lacks the entry ends the search with that error.
    if (!platform::Exists(path)) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return {nullptr, dlerror()};
    auto entry = reinterpret_cast<const WindowFunctions* (*)()>(dlsym(module, kEntryName));
    if (entry == nullptr) return {nullptr, path + ": " + dlerror()};
    return {entry(), ""};
  }
  return {nullptr, std::string(kModuleName) + " is neither in " + folder + " nor in " + installed};
}

}  // namespace

const WindowFunctions* LoadWindowModule(std::string* why_not) {
  static const LoadedModule loaded = Load();
  if (loaded.functions == nullptr && why_not != nullptr) {
    *why_not = "the window module could not be loaded: " + loaded.failure;
  }
  return loaded.functions;
}

bool StartWindows(std::string* why_not) {
  const WindowFunctions* windows = LoadWindowModule(why_not);
  return windows != nullptr && windows->start_dialog_framework(why_not);
}

bool DisplayNamed() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as naming no display.
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace orvane::ui
