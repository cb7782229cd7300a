# cmake -DOBJECTS=<a.o|b.o|…> -DHOOKS=<NAME|NAME…> -P NoHooks.cmake
# Fails when an object file holds the name of a test hook (the text the
# program would look up in its environment).
string(REPLACE "|" ";" objects "${OBJECTS}")
string(REPLACE "|" ";" hooks "${HOOKS}")
foreach(object IN LISTS objects)
  if(NOT EXISTS "${object}")
    message(FATAL_ERROR "not built: ${object}")
  endif()
  foreach(hook IN LISTS hooks)
    file(STRINGS "${object}" found REGEX "${hook}")
    if(found)
      message(FATAL_ERROR "${object} reads the test hook ${hook} in a build without test hooks")
    endif()
  endforeach()
endforeach()
