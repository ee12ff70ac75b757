# Included by the native build: when the web preset has built the web
# player (at configure time), its files are embedded in the authoring
# library so that marquee-tool can write the show as a web page. Without
# it the page maker says how to get one.
set(MARQUEE_WEB_PLAYER_DIR ${PROJECT_SOURCE_DIR}/build/web/web CACHE PATH
    "The web preset's output that the native build embeds")
set(MARQUEE_WEB_PARTS page.html marquee_web.js marquee_web.wasm page.js audio_worklet.js)
set(MARQUEE_HAVE_WEB_PLAYER ON)
foreach(part ${MARQUEE_WEB_PARTS})
  if(NOT EXISTS ${MARQUEE_WEB_PLAYER_DIR}/${part})
    set(MARQUEE_HAVE_WEB_PLAYER OFF)
  endif()
endforeach()
if(MARQUEE_HAVE_WEB_PLAYER)
  message(STATUS "Embedding the web player from ${MARQUEE_WEB_PLAYER_DIR}")
  set(MARQUEE_WEB_EMBEDDED)
  foreach(part ${MARQUEE_WEB_PARTS})
    string(REGEX REPLACE "[^a-z]" "_" name ${part})
    add_custom_command(
      OUTPUT ${GEN}/web_${name}.cpp
      COMMAND embed ${MARQUEE_WEB_PLAYER_DIR}/${part} ${GEN}/web_${name}.cpp marquee::authoring web_${name}
      DEPENDS embed ${MARQUEE_WEB_PLAYER_DIR}/${part}
      COMMENT "Embedding the web player's ${part}")
    list(APPEND MARQUEE_WEB_EMBEDDED ${GEN}/web_${name}.cpp)
  endforeach()
  target_sources(marquee_authoring PRIVATE ${MARQUEE_WEB_EMBEDDED})
  target_compile_definitions(marquee_authoring PRIVATE MARQUEE_HAVE_WEB_PLAYER=1)
  set_property(GLOBAL PROPERTY MARQUEE_HAVE_WEB_PLAYER ON)
else()
  message(STATUS "No web player in ${MARQUEE_WEB_PLAYER_DIR}: build the web preset first to embed it")
endif()
