# Included by src/CMakeLists.txt: the studio's server (cpp-httplib, from
# Debian's libcpp-httplib-dev) and its page, embedded from the web preset's
# output as web/embed_parts.cmake embeds the player: studio.html, or no
# bytes where the web build has not made it yet, decided at every build.
pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
if(NOT HTTPLIB_FOUND)
  message(STATUS "cpp-httplib not found: marquee-tool is built without 'studio' "
                 "(install libcpp-httplib-dev)")
  return()
endif()
add_custom_target(
  web_studio_embed
  COMMAND ${CMAKE_COMMAND} -DPLAYER_DIR=${MARQUEE_WEB_PLAYER_DIR} -DEMBED=$<TARGET_FILE:embed>
          -DOUT_DIR=${GEN} -DPARTS=studio.html -P ${PROJECT_SOURCE_DIR}/web/embed_parts.cmake
  BYPRODUCTS ${GEN}/web_studio_html.cpp
  VERBATIM)
add_dependencies(web_studio_embed embed)
file(GLOB MARQUEE_STUDIO_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(marquee_studio STATIC ${MARQUEE_STUDIO_SOURCES} ${GEN}/web_studio_html.cpp)
add_dependencies(marquee_studio web_studio_embed)
target_link_libraries(marquee_studio PUBLIC marquee_authoring marquee_headless PkgConfig::HTTPLIB)
# The DOS program's writer is built once its source is in the tree.
if(EXISTS ${PROJECT_SOURCE_DIR}/src/authoring/dos_program.cpp)
  target_compile_definitions(marquee_studio PRIVATE MARQUEE_HAVE_DOS_PROGRAM=1)
endif()
if(EXISTS ${MARQUEE_WEB_PLAYER_DIR}/studio.html)
  message(STATUS "Embedding the studio page from ${MARQUEE_WEB_PLAYER_DIR}")
else()
  message(STATUS "No studio page in ${MARQUEE_WEB_PLAYER_DIR} yet: 'studio' says so until the web "
                 "preset has built it")
endif()
