/*
 * Builds the text Orvane answers to --help: a fixed usage description followed by what
 * messages::WhereToolsAreTaken returns for Orvane and zip.exe.
 */
#include "builder/orvane_help.h"

#include "package/messages.h"

namespace orvane {

std::string OrvaneHelp() {
  return "usage: Orvane\n"
         "\n"
         "Opens the Builder's dialog: Step 1 chooses an application's folder, Step 2 the program\n"
         "inside it that starts the application, and \"Create Orvane!\" packs the folder into a\n"
         "package in the current directory and removes the folder. The package is two files:\n"
         "the archive FOLDER-NAME-SECONDS.ov and its companion file (the same name with \"2\"\n"
         "appended); run it with ovlaunch. Needs a display; ovpack does the same without one.\n" +
         messages::WhereToolsAreTaken("Orvane", "zip.exe");
}

}  // namespace orvane
