# The interface code in app/: its npm packages, its checks and tests as CTest
# tests, and its Vite bundle embedded in qtmconnect as built-in resources
# named "app/" and the bundle's path ("app/index.html", "app/assets/main.js").
if(QTM_MODE STREQUAL "fuzz")
  return()
endif()

find_program(QTM_NODE node)
find_program(QTM_NPM npm)
if(NOT QTM_NODE OR NOT QTM_NPM)
  message(FATAL_ERROR "app needs Node.js 20 or later with npm; scripts/install-deps checks for them")
endif()
execute_process(COMMAND ${QTM_NODE} --version OUTPUT_VARIABLE QTM_NODE_VERSION
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^v([0-9]+)\\." _ "${QTM_NODE_VERSION}")
if(NOT CMAKE_MATCH_1 OR CMAKE_MATCH_1 LESS 20)
  message(FATAL_ERROR "app needs Node.js 20 or later; ${QTM_NODE} is ${QTM_NODE_VERSION}")
endif()

set(QTM_APP_DIR ${CMAKE_SOURCE_DIR}/app)
set(QTM_APP_BIN ${CMAKE_BINARY_DIR}/app)
file(MAKE_DIRECTORY ${QTM_APP_BIN})

# npm ci when the lock file is newer than what node_modules holds.
add_custom_command(
  OUTPUT ${QTM_APP_BIN}/npm-ci.stamp
  COMMAND ${CMAKE_COMMAND} -DNPM=${QTM_NPM} -DAPP=${QTM_APP_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/QtmAppNpmCi.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${QTM_APP_BIN}/npm-ci.stamp
  DEPENDS ${QTM_APP_DIR}/package.json ${QTM_APP_DIR}/package-lock.json
  COMMENT "Installing the npm packages of app"
  VERBATIM)
add_custom_target(app_npm ALL DEPENDS ${QTM_APP_BIN}/npm-ci.stamp)

# Sources: the top-level files and every folder but node_modules and dist.
file(GLOB QTM_APP_TOP CONFIGURE_DEPENDS LIST_DIRECTORIES true ${QTM_APP_DIR}/*)
set(QTM_APP_SOURCES "")
foreach(p ${QTM_APP_TOP})
  get_filename_component(n ${p} NAME)
  if(n STREQUAL "node_modules" OR n STREQUAL "dist")
    continue()
  elseif(IS_DIRECTORY ${p})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${p}/*)
    list(APPEND QTM_APP_SOURCES ${files})
  else()
    list(APPEND QTM_APP_SOURCES ${p})
  endif()
endforeach()
list(FILTER QTM_APP_SOURCES EXCLUDE REGEX "/(tests|bench)/|\\.timestamp-")

set(QTM_APP_RESOURCES ${QTM_APP_BIN}/app_resources.cpp)
# The test pages (the controls galleries) only in the builds that run tests.
if(QTM_MODE STREQUAL "run")
  set(QTM_APP_TEST_PAGES 0)
else()
  set(QTM_APP_TEST_PAGES 1)
endif()
add_custom_command(
  OUTPUT ${QTM_APP_RESOURCES}
  COMMAND ${CMAKE_COMMAND} -E env VITE_QTM_TEST_PAGES=${QTM_APP_TEST_PAGES}
          ${QTM_NODE} ${QTM_APP_DIR}/node_modules/vite/bin/vite.js build --logLevel warn
          --outDir ${QTM_APP_BIN}/dist --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -DDIST=${QTM_APP_BIN}/dist -DPREFIX=app/
          -DMANIFEST=${QTM_APP_BIN}/app_resources.txt -P ${CMAKE_CURRENT_LIST_DIR}/QtmAppManifest.cmake
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${QTM_APP_BIN}/app_resources.txt -DOUT=${QTM_APP_RESOURCES}
          -P ${QTM_RESOURCE_GEN}
  DEPENDS ${QTM_APP_BIN}/npm-ci.stamp ${QTM_APP_SOURCES} ${QTM_RESOURCE_GEN}
          ${CMAKE_CURRENT_LIST_DIR}/QtmAppManifest.cmake
  WORKING_DIRECTORY ${QTM_APP_DIR}
  COMMENT "Building the app bundle"
  VERBATIM)
add_custom_target(app_bundle DEPENDS ${QTM_APP_RESOURCES})
# Compiled once for every program that embeds it (megabytes of byte arrays);
# an object library, so its registration always links in.
add_library(qtm_app_resources OBJECT ${QTM_APP_RESOURCES})
target_link_libraries(qtm_app_resources PRIVATE plat)
add_dependencies(qtm_app_resources app_bundle)

# The channel codec's benchmark in the page's own engine: a script of its
# own that zvhost_bench runs in a plain web view, never part of the bundle.
set(QTM_APP_CODEC_BENCH ${QTM_APP_BIN}/codec_page_bench.js)
add_custom_command(
  OUTPUT ${QTM_APP_CODEC_BENCH}
  COMMAND ${QTM_APP_DIR}/node_modules/esbuild/bin/esbuild ${QTM_APP_DIR}/engine/bench/codec_page_bench.ts
          --bundle --format=iife --log-level=warning --outfile=${QTM_APP_CODEC_BENCH}
  DEPENDS ${QTM_APP_BIN}/npm-ci.stamp ${QTM_APP_DIR}/engine/bench/codec_page_bench.ts
          ${QTM_APP_DIR}/engine/bench/codec_values.ts ${QTM_APP_DIR}/engine/channel_codec.ts
          ${QTM_APP_DIR}/engine/channel_value.ts
  WORKING_DIRECTORY ${QTM_APP_DIR}
  COMMENT "Building the codec's page benchmark"
  VERBATIM)
add_custom_target(app_codec_page_bench DEPENDS ${QTM_APP_CODEC_BENCH})

# Embeds the bundle in a program.
function(qtm_embed_app target)
  target_link_libraries(${target} PRIVATE qtm_app_resources plat)
endfunction()

if(QTM_MODE STREQUAL "test")
  set(tsc ${QTM_APP_DIR}/node_modules/typescript/bin/tsc)
  set(vitest ${QTM_APP_DIR}/node_modules/vitest/vitest.mjs)
  set(prettier ${QTM_APP_DIR}/node_modules/prettier/bin/prettier.cjs)
  add_test(NAME app_typecheck COMMAND ${QTM_NODE} ${tsc} --noEmit WORKING_DIRECTORY ${QTM_APP_DIR})
  add_test(NAME app_vitest COMMAND ${QTM_NODE} ${vitest} run WORKING_DIRECTORY ${QTM_APP_DIR})
  add_test(NAME app_format COMMAND ${QTM_NODE} ${prettier} --check --log-level warn .
           WORKING_DIRECTORY ${QTM_APP_DIR})
  set_tests_properties(app_typecheck app_vitest app_format PROPERTIES LABELS unit)
  # Kept working by one run; figures are read by hand.
  add_test(NAME app_bench COMMAND ${QTM_NODE} ${vitest} bench --run WORKING_DIRECTORY ${QTM_APP_DIR})
  set_tests_properties(app_bench PROPERTIES LABELS bench ENVIRONMENT QTM_BENCH_SMOKE=1)
  # Both write Vitest's cache in node_modules.
  set_tests_properties(app_vitest app_bench PROPERTIES RESOURCE_LOCK app_vitest)
endif()
