# The vandrel executable over our own BIOS and demo, made once the guest
# directories have defined their generated-code libraries. The BIOS ROM ships
# beside it as bios/openbios.bin, where the start-up looks for it.
if(TARGET vandrel_guest_bios AND TARGET vandrel_guest_demo)
  # The demo's own plug-ins (widescreen, movie skipping) come with its code.
  vandrel_program(vandrel SOURCES ${PROJECT_SOURCE_DIR}/app/program/vandrel_main.cpp
                                  ${PROJECT_SOURCE_DIR}/guest/demo/plugin/demo_wide_plugin.cpp
                                  ${PROJECT_SOURCE_DIR}/guest/demo/plugin/demo_movie_skip_plugin.cpp
                  GAME_LIB vandrel_guest_demo BIOS_LIB vandrel_guest_bios BIOS_PREFIX VandrelBios)
  vandrel_assert_no_test_code(vandrel)
  get_target_property(_rom guest_vandrel_bios VANDREL_ROM)
  add_custom_command(TARGET vandrel POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:vandrel>/bios
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_rom} $<TARGET_FILE_DIR:vandrel>/bios/openbios.bin
                     COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:vandrel>/assets
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/assets/vandrel.png
                             $<TARGET_FILE_DIR:vandrel>/assets/vandrel.png)
  add_dependencies(vandrel guest_vandrel_bios_rom)
  # The demo's disc and game.toml, which the README's run command plays, and
  # its translation table with the root marker that makes it the one read.
  if(TARGET guest_demo_disc)
    add_dependencies(vandrel guest_demo_disc demo_translation)
  endif()
endif()
