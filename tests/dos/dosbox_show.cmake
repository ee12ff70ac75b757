# The show in DOSBox (dosbox_show_test.py), and the helper it runs there
# after the show: SCRDUMP.COM, from GNU as through the compiler's -m16, a
# flat image at offset 100h as DOS loads a .COM program.
if(NOT TARGET marquee_dos_player OR NOT Python3_FOUND)
  return()
endif()
set(MARQUEE_SCRDUMP ${CMAKE_CURRENT_BINARY_DIR}/SCRDUMP.COM)
add_custom_command(
  OUTPUT ${MARQUEE_SCRDUMP}
  COMMAND ${CMAKE_CXX_COMPILER} -m16 -ffreestanding -nostdlib -static -Wa,--fatal-warnings
          -Wl,--oformat=binary -Wl,-Ttext=0x100 -Wl,-e,_start -Wl,--build-id=none
          -o ${MARQUEE_SCRDUMP} ${CMAKE_CURRENT_SOURCE_DIR}/dos/dosbox_scrdump.S
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dos/dosbox_scrdump.S
  COMMENT "Assembling SCRDUMP.COM for the DOSBox test")
add_custom_target(dosbox_scrdump ALL DEPENDS ${MARQUEE_SCRDUMP})
add_test(NAME dosbox_show
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/dos/dosbox_show_test.py
                 --tool $<TARGET_FILE:marquee-tool> --helper ${MARQUEE_SCRDUMP}
                 --example ${PROJECT_SOURCE_DIR}/examples/lava-falls)
set_tests_properties(dosbox_show PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS slow)
