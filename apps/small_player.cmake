# marquee is what 'marquee-tool build --exe' copies into every standalone
# player, the file people mail, so an optimised build makes it small: its
# debug information goes after link into marquee.debug beside it, and
# marquee keeps only a link to that file (name and CRC-32), where gdb
# finds it. A player copied from this marquee carries the same link, so
# gdb finds the symbols for it too on a machine that has marquee.debug.
#
# A debug or sanitizer build keeps everything in marquee: the sanitizers'
# reports name functions and lines from the program's own symbols.
set(MARQUEE_SMALL_PLAYER OFF)
if(CMAKE_OBJCOPY AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug"
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(MARQUEE_SMALL_PLAYER ON)
endif()
set_target_properties(marquee_player PROPERTIES MARQUEE_SMALL_PLAYER ${MARQUEE_SMALL_PLAYER})
if(NOT MARQUEE_SMALL_PLAYER)
  return()
endif()

# The player's own copy of each of our libraries it links, built for size
# (-Os): marquee-tool and the tests keep the libraries built as the build
# type says. The show is integer code, so the frames do not change.
function(marquee_small_copy lib result)
  get_target_property(type ${lib} TYPE)
  get_target_property(imported ${lib} IMPORTED)
  if(NOT type STREQUAL "STATIC_LIBRARY" OR imported)
    set(${result} ${lib} PARENT_SCOPE)
    return()
  endif()
  set(copy ${lib}_small)
  set(${result} ${copy} PARENT_SCOPE)
  if(TARGET ${copy})
    return()
  endif()
  get_target_property(dir ${lib} SOURCE_DIR)
  get_target_property(sources ${lib} SOURCES)
  set(absolute)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE source)
    list(APPEND absolute ${source})
  endforeach()
  add_library(${copy} STATIC ${absolute})
  # Generated sources are made by the rules of the library's own folder.
  add_dependencies(${copy} ${lib})
  target_compile_options(${copy} PRIVATE -Os)
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS
                   INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(value ${lib} ${property})
    if(value)
      set_property(TARGET ${copy} APPEND PROPERTY ${property} ${value})
    endif()
  endforeach()
  get_target_property(links ${lib} LINK_LIBRARIES)
  if(links)
    foreach(link IN LISTS links)
      # CMake's marks of the folder a link was named in are not libraries.
      if(link MATCHES "^::@")
        continue()
      endif()
      if(TARGET ${link})
        marquee_small_copy(${link} link)
      endif()
      target_link_libraries(${copy} PUBLIC ${link})
    endforeach()
  endif()
endfunction()

# The X libraries' targets are known only where src/ found them.
find_package(X11 QUIET)
get_target_property(player_links marquee_player LINK_LIBRARIES)
set_property(TARGET marquee_player PROPERTY LINK_LIBRARIES)
foreach(link IN LISTS player_links)
  if(TARGET ${link})
    marquee_small_copy(${link} link)
  endif()
  target_link_libraries(marquee_player PRIVATE ${link})
endforeach()
target_compile_options(marquee_player PRIVATE -Os)
# Sections no code reaches are left out of the link.
target_link_options(marquee_player PRIVATE LINKER:--gc-sections)
add_custom_command(
  TARGET marquee_player POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:marquee_player>
          $<TARGET_FILE_NAME:marquee_player>.debug
  COMMAND ${CMAKE_OBJCOPY} --strip-debug --strip-unneeded
          --add-gnu-debuglink=$<TARGET_FILE_NAME:marquee_player>.debug
          $<TARGET_FILE_NAME:marquee_player>
  WORKING_DIRECTORY $<TARGET_FILE_DIR:marquee_player>
  BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/marquee.debug
  COMMENT "Keeping marquee's debug information in marquee.debug"
  VERBATIM)
