# What every build is made of: the native one (CMakeLists.txt), the page
# (web/CMakeLists.txt) and the package (dist/) take their sources and their
# pictures from here, so that a new file or picture goes in once.

set(ZIFRON_TOP ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(NORMAL_PATH ZIFRON_TOP)

# The emulated PC; its character generator is made by zifron_font_source().
file(GLOB ZIFRON_MACHINE_SOURCES CONFIGURE_DEPENDS ${ZIFRON_TOP}/src/machine/*.cpp)

# What the program and the hosts both write: JSON and decimal numbers.
file(GLOB ZIFRON_FORMAT_SOURCES CONFIGURE_DEPENDS ${ZIFRON_TOP}/src/format/*.cpp)

# What holds a player back, from their games' solves: plain data, below the
# entry points, beside the program and the hosts and knowing neither.
file(GLOB ZIFRON_PROGRESS_SOURCES CONFIGURE_DEPENDS ${ZIFRON_TOP}/src/progress/*.cpp)

# The program, one folder per subsystem.
file(GLOB ZIFRON_PROGRAM_SOURCES CONFIGURE_DEPENDS
  ${ZIFRON_TOP}/src/runtime/*.cpp ${ZIFRON_TOP}/src/frame/*.cpp ${ZIFRON_TOP}/src/display/*.cpp
  ${ZIFRON_TOP}/src/images/*.cpp ${ZIFRON_TOP}/src/input/*.cpp ${ZIFRON_TOP}/src/game/*.cpp
  ${ZIFRON_TOP}/src/scores/*.cpp ${ZIFRON_TOP}/src/title/*.cpp)

# The hosts' shared parts, the headless host, the replays and the page's host
# logic (behind its page interface, so it is built and tested natively too).
# Only the native build has a command line (CLI11) and writes PNG files (libpng).
file(GLOB ZIFRON_HOST_SOURCES CONFIGURE_DEPENDS
  ${ZIFRON_TOP}/src/host/*.cpp ${ZIFRON_TOP}/src/host/headless/*.cpp ${ZIFRON_TOP}/src/replay/*.cpp
  ${ZIFRON_TOP}/src/host/web/web_host.cpp)
set(ZIFRON_HOST_NATIVE_SOURCES ${ZIFRON_TOP}/src/host/options.cpp ${ZIFRON_TOP}/src/host/command_line.cpp
  ${ZIFRON_TOP}/src/host/png_writer.cpp)
list(REMOVE_ITEM ZIFRON_HOST_SOURCES ${ZIFRON_HOST_NATIVE_SOURCES})

# The window host (needs SDL2).
file(GLOB ZIFRON_SDL_SOURCES CONFIGURE_DEPENDS ${ZIFRON_TOP}/src/host/sdl/*.cpp)

# The pictures the game loads, in the order the replays' checksum reads them:
# assets/NAME.txt is compiled into NAME.ico.
set(ZIFRON_PICTURE_NAMES
  no0d no1d no2d no3d no4d no5d no6d no7d no8d no9d
  copyd slug4d auto42d dflag2 gbflag4 startd new exit mouse5)

# Adds the rule that makes the character generator from the text-art font and
# sets OUT to the source it makes.
function(zifron_font_source out)
  set(font ${ZIFRON_TOP}/assets/font/vga8x16.txt)
  set(tool ${ZIFRON_TOP}/tools/font_source.cmake)
  set(source ${CMAKE_BINARY_DIR}/generated/text_font.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DFONT=${font} -DOUT=${source} -P ${tool}
    DEPENDS ${font} ${tool}
    COMMENT "Making the character generator from assets/font/vga8x16.txt"
    VERBATIM)
  set(${out} ${source} PARENT_SCOPE)
endfunction()

# Writes the list of picture files as pictures/picture_files.h under DIR: the
# program reads it, and so does the board, which needs nothing else of the game.
function(zifron_picture_names dir)
  list(LENGTH ZIFRON_PICTURE_NAMES count)
  list(JOIN ZIFRON_PICTURE_NAMES ".ico\",\n    \"" names)
  file(CONFIGURE OUTPUT ${dir}/pictures/picture_files.h CONTENT
"// Made by the build from its one list of pictures (cmake/sources.cmake).
#pragma once

#include <array>
#include <string_view>

namespace pictures {

// In the order the replays' checksum reads them.
inline constexpr std::array<std::string_view, ${count}> kFiles = {
    \"${names}.ico\"};

}  // namespace pictures
")
endfunction()
