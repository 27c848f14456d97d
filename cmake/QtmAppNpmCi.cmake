# Script step: npm ci in APP unless node_modules already matches the lock
# file (npm keeps its own copy, node_modules/.package-lock.json).
set(installed ${APP}/node_modules/.package-lock.json)
if(EXISTS ${installed} AND NOT ${APP}/package-lock.json IS_NEWER_THAN ${installed})
  return()
endif()
execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${APP}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci in ${APP} failed")
endif()
