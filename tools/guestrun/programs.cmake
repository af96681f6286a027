# The runner executables of our own guest programs, made once the guest
# directories have defined their generated-code libraries.
if(TARGET vandrel_guest_bios AND TARGET vandrel_guest_demo)
  vandrel_guestrun(guestrun GAME_LIB vandrel_guest_demo BIOS_LIB vandrel_guest_bios BIOS_PREFIX VandrelBios)
  vandrel_assert_no_test_code(guestrun)
  # For tests and scripts: the runner, our BIOS ROM and the demo's EXE and disc.
  get_target_property(_rom guest_vandrel_bios VANDREL_ROM)
  get_target_property(_exe guest_demo VANDREL_EXE)
  get_target_property(_cue guest_demo_disc VANDREL_CUE)
  add_dependencies(guestrun guest_vandrel_bios_rom guest_demo_exe guest_demo_disc)
  # The same without game code, for runs with the whole game interpreted.
  vandrel_guestrun(guestrun_nogame BIOS_LIB vandrel_guest_bios BIOS_PREFIX VandrelBios)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/guestrun_demo.env
       CONTENT "GUESTRUN=$<TARGET_FILE:guestrun>\nBIOS_ROM=${_rom}\nDEMO_EXE=${_exe}\nDEMO_CUE=${_cue}\n")
endif()
if(TARGET vandrel_guest_bios AND TARGET vandrel_guest_threads)
  vandrel_guestrun(guestrun_threads GAME_LIB vandrel_guest_threads BIOS_LIB vandrel_guest_bios BIOS_PREFIX VandrelBios)
  add_dependencies(guestrun_threads guest_vandrel_bios_rom guest_threads_exe)
endif()
if(TARGET vandrel_guest_bios AND TARGET vandrel_guest_sites)
  vandrel_guestrun(guestrun_sites GAME_LIB vandrel_guest_sites BIOS_LIB vandrel_guest_bios BIOS_PREFIX VandrelBios)
  add_dependencies(guestrun_sites guest_vandrel_bios_rom guest_sites_exe)
endif()
if(TARGET vandrel_guest_bios AND TARGET vandrel_guest_gte_fault)
  vandrel_guestrun(guestrun_gte_fault GAME_LIB vandrel_guest_gte_fault BIOS_LIB vandrel_guest_bios BIOS_PREFIX VandrelBios)
  add_dependencies(guestrun_gte_fault guest_vandrel_bios_rom guest_gte_fault_exe)
endif()
