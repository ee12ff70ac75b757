# Included by the native build: the web player's files, embedded in the
# authoring library so that marquee-tool can write the show as a web page.
# Which player is embedded is decided at every build, not when the build
# is configured: a web player built after the native build was configured
# is taken in by the next build. Without one, the parts are empty and the
# page maker says how to get one.
set(MARQUEE_WEB_PLAYER_DIR ${PROJECT_SOURCE_DIR}/build/web/web CACHE PATH
    "The web preset's output that the native build embeds")
set(MARQUEE_WEB_PARTS page.html marquee_web.js marquee_web.wasm page.js audio_worklet.js)
set(MARQUEE_WEB_EMBEDDED)
foreach(part ${MARQUEE_WEB_PARTS})
  string(REGEX REPLACE "[^a-z]" "_" name ${part})
  list(APPEND MARQUEE_WEB_EMBEDDED ${GEN}/web_${name}.cpp)
endforeach()
# A list cannot pass through a command line as one argument; commas can.
string(REPLACE ";" "," parts "${MARQUEE_WEB_PARTS}")
add_custom_target(
  web_player_embed
  COMMAND ${CMAKE_COMMAND} -DPLAYER_DIR=${MARQUEE_WEB_PLAYER_DIR} -DEMBED=$<TARGET_FILE:embed>
          -DOUT_DIR=${GEN} -DPARTS=${parts} -P ${PROJECT_SOURCE_DIR}/web/embed_parts.cmake
  BYPRODUCTS ${MARQUEE_WEB_EMBEDDED}
  VERBATIM)
add_dependencies(web_player_embed embed)
target_sources(marquee_authoring PRIVATE ${MARQUEE_WEB_EMBEDDED})
add_dependencies(marquee_authoring web_player_embed)

# The browser test of the page is set up where a web player is there now.
set(MARQUEE_HAVE_WEB_PLAYER ON)
foreach(part ${MARQUEE_WEB_PARTS})
  if(NOT EXISTS ${MARQUEE_WEB_PLAYER_DIR}/${part})
    set(MARQUEE_HAVE_WEB_PLAYER OFF)
  endif()
endforeach()
if(MARQUEE_HAVE_WEB_PLAYER)
  message(STATUS "Embedding the web player from ${MARQUEE_WEB_PLAYER_DIR}")
  set_property(GLOBAL PROPERTY MARQUEE_HAVE_WEB_PLAYER ON)
else()
  message(STATUS "No web player in ${MARQUEE_WEB_PLAYER_DIR} yet: the build embeds it once the "
                 "web preset has built it")
endif()
