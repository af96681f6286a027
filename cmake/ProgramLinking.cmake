# How the programs link the system's libraries. With VANDREL_STATIC_RUNTIME the
# C++ runtime is built into each program, and so are the codec libraries
# (zlib, LZMA, Zstandard, FLAC with Ogg) wherever the system has their
# archives: a process then maps only the C library and libm beside itself,
# and the dynamic loader binds none of their symbols when it starts, which was
# most of what a short run cost. Sanitizer builds keep the shared libraries.
option(VANDREL_STATIC_RUNTIME "Build the C++ runtime and the codec libraries into the programs" ON)
if(VANDREL_SANITIZED)
  set(VANDREL_STATIC_RUNTIME OFF)
endif()

# With VANDREL_STARTUP_ORDER every function and variable has a section of its
# own, and lld puts the runtime functions that a short run executes first in the
# programs' code, and the small zero-initialised variables first in their
# storage (cmake/startup_order.txt, written by scripts/startup-order.sh): a
# start-up faults in a few contiguous pages of code instead of pages all over
# the image, and commits the small variables in one call (platform/page_map.cpp)
# instead of a fault on each page it writes; each fault costs tens of
# microseconds.
option(VANDREL_STARTUP_ORDER "Gather the code a start-up runs at the front of the programs" ON)
if(VANDREL_SANITIZED OR NOT VANDREL_FAST_LINKER OR NOT VANDREL_HAVE_LLD)
  set(VANDREL_STARTUP_ORDER OFF)
endif()
if(VANDREL_STARTUP_ORDER)
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

# vandrel_system_archives(<out-var> <fallback> <name>...)
# The archives lib<name>.a of the system when VANDREL_STATIC_RUNTIME is on and
# every one of them exists; <fallback> otherwise.
function(vandrel_system_archives out fallback)
  set(archives "")
  if(VANDREL_STATIC_RUNTIME)
    foreach(name ${ARGN})
      find_library(VANDREL_ARCHIVE_${name} NAMES lib${name}.a)
      if(NOT VANDREL_ARCHIVE_${name})
        set(archives "")
        break()
      endif()
      list(APPEND archives ${VANDREL_ARCHIVE_${name}})
    endforeach()
  endif()
  if(archives)
    set(${out} ${archives} PARENT_SCOPE)
  else()
    set(${out} ${fallback} PARENT_SCOPE)
  endif()
endfunction()

# zlib through its usual target, which every directory finds for itself.
vandrel_system_archives(_zlib_archive "" z)
if(_zlib_archive)
  set(ZLIB_USE_STATIC_LIBS ON)
  if(ZLIB_LIBRARY_RELEASE AND NOT ZLIB_LIBRARY_RELEASE MATCHES "\\.a$")
    unset(ZLIB_LIBRARY_RELEASE CACHE)  # found shared by an earlier configuration
  endif()
endif()

# vandrel_program_link_options(<target>)
# The C++ runtime built in, and the start-up code (static constructors) and the
# code the compiler knows to be cold each kept together, apart from the rest:
# starting touches fewer pages of the program.
function(vandrel_program_link_options target)
  if(VANDREL_STATIC_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc LINKER:-z,keep-text-section-prefix)
  endif()
  if(VANDREL_STARTUP_ORDER)
    set(order ${PROJECT_SOURCE_DIR}/cmake/startup_order.txt)
    # A function of the list that a program does not have is no error.
    target_link_options(${target} PRIVATE LINKER:--symbol-ordering-file=${order} LINKER:--no-warn-symbol-ordering
                        LINKER:--defsym=platform_small_statics_end=platform_small_statics_marker)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
  endif()
endfunction()

# vandrel_host_tool_link_options(<target>)
# A host tool (the runners) links statically at a fixed address: no dynamic
# loader maps the C library and libm, binds their symbols or relocates the
# tool's tables of function pointers (each page of which a position-independent
# start-up copies on a fault of its own). Mapping and binding were about a
# quarter of a short runner process, test children included. Native overlays
# still open through dlopen, which the static C library provides. The shipped
# program stays dynamic and position-independent, so that its image keeps a
# random address.
function(vandrel_host_tool_link_options target)
  if(NOT VANDREL_SANITIZED AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(${target} PRIVATE -no-pie -static)
  endif()
endfunction()
