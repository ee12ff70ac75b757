# Run at every native build (cmake -P): embeds the web player's files from
# PLAYER_DIR as web_NAME.cpp in OUT_DIR, each defining
# marquee::authoring::web_NAME(), with EMBED; where any file is missing,
# every function returns no bytes. An output is replaced only when it
# changes, so that an unchanged player compiles nothing again.
#   -DPLAYER_DIR=DIR -DEMBED=PROGRAM -DOUT_DIR=DIR -DPARTS=a,b,c
string(REPLACE "," ";" parts "${PARTS}")
set(complete ON)
foreach(part ${parts})
  if(NOT EXISTS ${PLAYER_DIR}/${part})
    set(complete OFF)
  endif()
endforeach()
foreach(part ${parts})
  string(REGEX REPLACE "[^a-z]" "_" name ${part})
  set(out ${OUT_DIR}/web_${name}.cpp)
  set(next ${out}.next)
  if(complete)
    execute_process(COMMAND ${EMBED} ${PLAYER_DIR}/${part} ${next} marquee::authoring web_${name}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "embed could not embed ${PLAYER_DIR}/${part}")
    endif()
  else()
    file(WRITE ${next}
         "// Generated: no web player was built when this was made.\n"
         "#include <cstdint>\n#include <span>\n\n"
         "namespace marquee::authoring {\n"
         "std::span<const uint8_t> web_${name}() { return {}; }\n"
         "}\n")
  endif()
  file(COPY_FILE ${next} ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${next})
endforeach()
