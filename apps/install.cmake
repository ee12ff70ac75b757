# Installing: the programs into bin, their manual pages (made here from
# --help and the docs) into share/man/man1, the licence beside the docs
# (docs/licences.md, the licences of what the programs carry, is one of
# them). The docs and the examples are installed from the top-level
# CMakeLists.txt.
install(TARGETS marquee-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(TARGET marquee_player)
  install(TARGETS marquee_player RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# marquee's debug information, in bin/.debug: gdb looks for the file
# marquee names there, beside the program, whatever the prefix.
if(MARQUEE_SMALL_PLAYER)
  install(FILES $<TARGET_FILE:marquee_player>.debug DESTINATION ${CMAKE_INSTALL_BINDIR}/.debug)
endif()

# The pages run the programs just built, which a cross build cannot.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
set(MANUAL_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${MANUAL_DIR})
set(DOCS ${PROJECT_SOURCE_DIR}/docs)
set(SEE_ALSO_DOCS "the documents in ${CMAKE_INSTALL_FULL_DOCDIR}")

add_custom_command(
  OUTPUT ${MANUAL_DIR}/marquee-tool.1
  COMMAND make_manual ${MANUAL_DIR}/marquee-tool.1 --name marquee-tool
          --summary "run, inspect and build Marquee presentations"
          --version "marquee ${PROJECT_VERSION}"
          --help-of $<TARGET_FILE:marquee-tool>
          --doc-nested ${DOCS}/command-line.md
          --see-also "marquee(1); ${SEE_ALSO_DOCS}"
  DEPENDS make_manual marquee-tool ${DOCS}/command-line.md
  COMMENT "Writing the manual page of marquee-tool"
  VERBATIM)
# marquee takes no options (an argument does not stop it from playing), so
# its page comes from the docs alone.
add_custom_command(
  OUTPUT ${MANUAL_DIR}/marquee.1
  COMMAND make_manual ${MANUAL_DIR}/marquee.1 --name marquee
          --summary "play the presentation this program carries, in a window with sound"
          --version "marquee ${PROJECT_VERSION}"
          --synopsis marquee
          --doc ${DOCS}/player.md
          --see-also "marquee-tool(1); ${SEE_ALSO_DOCS}"
  DEPENDS make_manual ${DOCS}/player.md
  COMMENT "Writing the manual page of marquee"
  VERBATIM)
add_custom_target(manuals ALL DEPENDS ${MANUAL_DIR}/marquee.1 ${MANUAL_DIR}/marquee-tool.1)
install(FILES ${MANUAL_DIR}/marquee.1 ${MANUAL_DIR}/marquee-tool.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
