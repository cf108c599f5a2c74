# What the Windows build adds to the common one: GoogleTest built from its source (Debian ships
# it for Linux only), the system libraries of the system layer, and for every program a
# manifest (UTF-8 code page, common controls 6, DPI awareness) and a version block. Included by
# the top-level CMakeLists.txt on Windows; the fix-ups run once every target is defined.

# GoogleTest from its source, which defines the GTest:: targets itself.
set(ORVANE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ORVANE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Wide-character Windows API, no min/max macros, Windows 10 1607 and later (renames and removals that
# leave no name behind while others hold the file open).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A000002)

# Suites not built for Windows; every other suite runs under Wine. The extractor's interruption
# cases are signals and strace's faults; the launcher's applications are shell scripts (its cycle
# on Windows, with batch files, is ovlaunch_windows_test).
set(ORVANE_TESTS_NOT_YET_ON_WINDOWS extractor_interruption_test ovlaunch_test)

enable_language(RC)
set(ORVANE_WINDOWS_RESOURCES ${PROJECT_SOURCE_DIR}/src/platform/windows)

# The version block's texts per program; programs not named here are the tests' own.
set(ORVANE_DESCRIPTION_ovlaunch "Orvane Launcher")
set(ORVANE_DESCRIPTION_UnOV "UnOV for Orvane")
set(ORVANE_DESCRIPTION_Orvane "Orvane")
set(ORVANE_DESCRIPTION_ovpack "Orvane Builder for scripts")
set(ORVANE_DESCRIPTION_ovmenu "Orvane menu entries")
set(ORVANE_DESCRIPTION_packer "Orvane packer")
set(ORVANE_DESCRIPTION_extractor "Orvane extractor")
set(ORVANE_DESCRIPTION_ovlaunch_console "${ORVANE_DESCRIPTION_ovlaunch}")
set(ORVANE_DESCRIPTION_UnOV_console "${ORVANE_DESCRIPTION_UnOV}")
set(ORVANE_DESCRIPTION_ovmenu_console "${ORVANE_DESCRIPTION_ovmenu}")
# The file name a version block gives, where it is not the program's own: Orvane's has always
# been shipped as "Orvane.EXE".
set(ORVANE_SHIPPED_NAME_Orvane "Orvane.EXE")

# Every executable below `dir`, recursively.
function(orvane_collect_executables dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    orvane_collect_executables(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Makes `target` a GUI-subsystem program, which opens no console window when it is started from
# Explorer, an association or a shortcut, and adds its console twin `target`_console: the same
# program for the console subsystem, NAME.com beside NAME.exe. Typed as NAME in a command prompt
# or a script, the .com is found first (PATHEXT order); the prompt waits for it, shows its lines
# and gets its exit status, and Ctrl+C reaches its children as before.
function(orvane_add_console_twin target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  add_executable(${target}_console ${sources})
  target_link_libraries(${target}_console PRIVATE ${libraries})
  set_target_properties(${target}_console PROPERTIES OUTPUT_NAME ${target} SUFFIX .com)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()

# Gives `target` its resources: the manifest, and the version block when it is a program of ours.
function(orvane_add_windows_resources target)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  get_target_property(suffix ${target} SUFFIX)
  if(output_name MATCHES "\\.exe$")
    # The name already ends in .exe (zip.exe, unzip.exe): no second one.
    set_target_properties(${target} PROPERTIES SUFFIX "")
    set(file_name ${output_name})
    string(REGEX REPLACE "\\.exe$" "" internal_name ${output_name})
  elseif(suffix)
    set(file_name ${output_name}${suffix})  # a console twin, NAME.com
    set(internal_name ${output_name})
  else()
    set(file_name ${output_name}.exe)
    set(internal_name ${output_name})
  endif()
  set(ORVANE_MANIFEST ${ORVANE_WINDOWS_RESOURCES}/orvane.manifest)
  if(DEFINED ORVANE_DESCRIPTION_${target})
    set(ORVANE_FILE_DESCRIPTION "${ORVANE_DESCRIPTION_${target}}")
    set(ORVANE_INTERNAL_NAME ${internal_name})
    set(ORVANE_FILE_NAME ${file_name})
    if(DEFINED ORVANE_SHIPPED_NAME_${target})
      set(ORVANE_FILE_NAME ${ORVANE_SHIPPED_NAME_${target}})
    endif()
    set(rc ${CMAKE_BINARY_DIR}/resources/${target}.rc)
    configure_file(${ORVANE_WINDOWS_RESOURCES}/program.rc.in ${rc} @ONLY)
  else()
    set(rc ${CMAKE_BINARY_DIR}/resources/manifest_only.rc)
    configure_file(${ORVANE_WINDOWS_RESOURCES}/manifest_only.rc.in ${rc} @ONLY)
  endif()
  target_sources(${target} PRIVATE ${rc})
endfunction()

function(orvane_finish_windows_build)
  target_link_libraries(orvane_platform PUBLIC ntdll advapi32 shell32 ole32 user32 comdlg32 comctl32
                                               version)
  orvane_collect_executables(${PROJECT_SOURCE_DIR} programs)
  foreach(program IN LISTS programs)
    get_target_property(imported ${program} IMPORTED)
    if(NOT imported)
      orvane_add_windows_resources(${program})
    endif()
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orvane_finish_windows_build)
