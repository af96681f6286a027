# cmake -DDIR=<folder> -DCC=<gcc> -P OverlayShard.cmake
# Compiles every overlay-form source in DIR into the library of the same name.
file(GLOB sources ${DIR}/*.c)
if(NOT sources)
  message(FATAL_ERROR "no overlay source in ${DIR}")
endif()
foreach(src ${sources})
  get_filename_component(stem ${src} NAME_WE)
  execute_process(COMMAND ${CC} -std=c99 -shared -fPIC -O2 -fvisibility=hidden -Wall -Werror -o ${DIR}/${stem}.so ${src}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CC} could not compile ${src}")
  endif()
endforeach()
