# Runs at install time: Wavefront OBJ's file type goes in only where the machine lacks model/obj.
# The machine's data folders (XDG_DATA_DIRS, else /usr/local/share and /usr/share) are searched for
# a definition other than ours; shared-mime-info has one from 2.2 on, so Debian 12 and later need
# none. A package is decided on the machine that builds it, which is the release its library
# dependencies hold it to.
set(dataDirs "$ENV{XDG_DATA_DIRS}")
if(dataDirs STREQUAL "")
  set(dataDirs "/usr/local/share:/usr/share")
endif()
string(REPLACE ":" ";" dataDirs "${dataDirs}")

set(objKnown FALSE)
foreach(dir IN LISTS dataDirs)
  file(GLOB definitions "${dir}/mime/packages/*.xml")
  foreach(definition IN LISTS definitions)
    get_filename_component(name "${definition}" NAME)
    if(name STREQUAL "kestrane-obj.xml")
      continue()   # ours, from an earlier install: the question is asked afresh
    endif()
    file(STRINGS "${definition}" lines REGEX "<mime-type type=\"model/obj\"")
    if(lines)
      set(objKnown TRUE)
      message(STATUS "model/obj is defined by ${definition}: kestrane-obj.xml is not installed")
      break()
    endif()
  endforeach()
  if(objKnown)
    break()
  endif()
endforeach()

if(NOT objKnown)
  file(INSTALL "${CMAKE_CURRENT_LIST_DIR}/kestrane-obj.xml" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/mime/packages")
endif()
