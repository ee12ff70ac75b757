# Included by src/CMakeLists.txt after the player's own folder: the DOS
# player's image, embedded in the authoring library at every build, so that
# a player rebuilt since the last build is the one marquee-tool writes. An
# output is replaced only when it changes. Without a player the function
# returns no bytes and the tool says how to get one.
set(dos_embedded ${GEN}/dos_player.cpp)
if(MARQUEE_DOS_PLAYER_BIN)
  add_custom_target(
    dos_player_embed
    COMMAND embed ${MARQUEE_DOS_PLAYER_BIN} ${dos_embedded}.next marquee::authoring dos_player_embedded
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dos_embedded}.next ${dos_embedded}
    COMMAND ${CMAKE_COMMAND} -E remove ${dos_embedded}.next
    BYPRODUCTS ${dos_embedded}
    COMMENT "Embedding the DOS player"
    VERBATIM)
  add_dependencies(dos_player_embed embed marquee_dos_player)
  add_dependencies(marquee_authoring dos_player_embed)
else()
  file(WRITE ${dos_embedded}.next
       "// Generated: this build has no DOS player.\n"
       "#include <cstdint>\n#include <span>\n\n"
       "namespace marquee::authoring {\n"
       "std::span<const uint8_t> dos_player_embedded() { return {}; }\n"
       "}\n")
  file(COPY_FILE ${dos_embedded}.next ${dos_embedded} ONLY_IF_DIFFERENT)
  file(REMOVE ${dos_embedded}.next)
endif()
target_sources(marquee_authoring PRIVATE ${dos_embedded})
