# Built-in resources: files compiled into a program as byte arrays that
# register themselves with plat::Resources when the program loads.
#
#   qtm_add_resources(<target> [BASE <dir>] [FUNCTION <ns>::<name>] FILES <file>...)
#
# A resource is named after its path relative to BASE, or after its file name
# when no BASE is given. The generated source is added to the target itself,
# so its registration always links in. With FUNCTION the files register when
# that function (void, no arguments) is first called instead: the form for a
# static library, whose callers then link them in.

set(QTM_RESOURCE_GEN ${CMAKE_CURRENT_LIST_DIR}/QtmResourceGen.cmake)

function(qtm_add_resources target)
  cmake_parse_arguments(R "" "BASE;FUNCTION" "FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.txt)
  set(lines "")
  set(deps "")
  foreach(f ${R_FILES})
    get_filename_component(abs ${f} ABSOLUTE)
    if(R_BASE)
      file(RELATIVE_PATH name ${R_BASE} ${abs})
    else()
      get_filename_component(name ${abs} NAME)
    endif()
    string(APPEND lines "${name}|${abs}\n")
    list(APPEND deps ${abs})
  endforeach()
  # Rewritten only when the list changes, so the step reruns only then or
  # when a file changes.
  file(GENERATE OUTPUT ${manifest} CONTENT "${lines}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUT=${out} "-DFUNCTION=${R_FUNCTION}"
            -P ${QTM_RESOURCE_GEN}
    DEPENDS ${deps} ${manifest} ${QTM_RESOURCE_GEN}
    COMMENT "Embedding resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE plat)
endfunction()
