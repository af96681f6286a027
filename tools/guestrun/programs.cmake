# The runner executables of our own guest programs, made once the guest
# directories have defined their generated-code libraries.
if(TARGET vandrel_guest_bios AND TARGET vandrel_guest_demo)
  vandrel_guestrun(guestrun GAME_LIB vandrel_guest_demo BIOS_LIB vandrel_guest_bios BIOS_PREFIX VandrelBios)
endif()
if(TARGET vandrel_guest_bios AND TARGET vandrel_guest_threads)
  vandrel_guestrun(guestrun_threads GAME_LIB vandrel_guest_threads BIOS_LIB vandrel_guest_bios BIOS_PREFIX VandrelBios)
endif()
