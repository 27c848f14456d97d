# Script step: lists the files of a built bundle (DIST) as a resource
# manifest, lines "PREFIX<relative path>|<path>", in a stable order.
file(GLOB_RECURSE files LIST_DIRECTORIES false ${DIST}/*)
list(SORT files)
set(lines "")
foreach(f ${files})
  file(RELATIVE_PATH name ${DIST} ${f})
  string(APPEND lines "${PREFIX}${name}|${f}\n")
endforeach()
if(lines STREQUAL "")
  message(FATAL_ERROR "The bundle in ${DIST} is empty")
endif()
file(WRITE ${MANIFEST} "${lines}")
