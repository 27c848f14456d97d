# Build rules shared by every library and program of the tree.

find_package(Threads REQUIRED)

# Stack traces of failed checks name the program's own functions.
set(CMAKE_ENABLE_EXPORTS ON)

# Source paths in assertion texts are relative to the tree.
# (ccache with CCACHE_BASEDIR hands the compiler paths relative to the build folder.)
file(RELATIVE_PATH QTM_REL_SOURCE_DIR ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/+$" "" QTM_REL_SOURCE_DIR "${QTM_REL_SOURCE_DIR}")
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/= -fmacro-prefix-map=${QTM_REL_SOURCE_DIR}/=)

set(QTM_WARNINGS -Wall -Wextra -Wformat=2 -Wno-unused-parameter -Werror)

# "fuzz" names the same build as "test": one sanitizer build holds the tests,
# the benchmarks and the fuzz targets.
if(QTM_MODE STREQUAL "fuzz")
  set(QTM_MODE test)
endif()
set(QTM_CLANG OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(QTM_CLANG ON)
endif()

# QTM_TESTS: the tests and benchmarks are built; QTM_FUZZ: so are the fuzz targets.
set(QTM_TESTS OFF)
set(QTM_FUZZ OFF)
if(QTM_MODE STREQUAL "test" OR QTM_MODE STREQUAL "tsan")
  set(QTM_TESTS ON)
  if(QTM_MODE STREQUAL "test")
    set(QTM_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
    set(QTM_FUZZ ${QTM_CLANG})
  else()
    # Run by hand, with TSAN_OPTIONS=suppressions=tools/tsan/suppressions.txt
    # (GLib's threads are not instrumented).
    set(QTM_SAN_FLAGS -fsanitize=thread)
    # Test programs that replace operator new keep their own; the thread
    # sanitizer's runtime brings another.
    add_link_options(-Wl,--allow-multiple-definition)
  endif()
  # Line tables are all a sanitizer report needs, and cost a fraction of full
  # debug information to compile and link.
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer ${QTM_SAN_FLAGS})
  add_link_options(${QTM_SAN_FLAGS})
  # A program keeps the standard library's template code to itself, or the
  # GTK and WebKit libraries it loads bind to its instrumented copies.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/ProgramExports.map")
  if(QTM_CLANG)
    find_program(QTM_LLD ld.lld)
    if(QTM_LLD)
      # One thread a link: the build runs as many links at once as it has
      # cores, and lld's threads then cost half again the CPU time.
      add_link_options(-fuse-ld=lld -Wl,--threads=1)
    endif()
  endif()
  enable_testing()
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
else()
  if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE RelWithDebInfo)
  endif()
  find_package(benchmark QUIET)
endif()

# Library code carries the fuzzer's coverage hooks so the fuzz targets link
# against the same objects as the tests; without the fuzzer runtime the
# sanitizer runtime answers the hooks. Test code goes without them.
set(QTM_LIB_FLAGS "")
if(QTM_FUZZ)
  set(QTM_LIB_FLAGS -fsanitize=fuzzer-no-link)
endif()

# Test code (the test programs and their fixtures, the interface tests'
# harness, the test doubles, and the benchmarks, which the test build only
# keeps working) is compiled without optimisation and with AddressSanitizer
# alone: optimising it took most of the test build's time, and the
# undefined-behaviour checks of unoptimised code a third of what was left.
# The library code the tests drive stays at -O1 with both sanitizers. Clang's
# warnings do not depend on the level.
set(QTM_TEST_OPT "")
if(QTM_MODE STREQUAL "test")
  set(QTM_TEST_OPT -O0 -fno-sanitize=undefined)
endif()

# clang stamps a precompiled header with its inputs' times unless told not to,
# and ccache could then not hand it out again. Some libraries' interfaces add
# -pthread, which a reused header must match.
set(QTM_PCH_FLAGS "SHELL:-Xclang -fno-pch-timestamp" -pthread)

# qtm_shared_pch(<name> <source> OPTIONS <options>... HEADERS <header>...):
# a precompiled header built once, by target <name>, with <options> (which
# must be those of the code that takes it; qtm_use_pch). Programs name only
# the precompiled file, a path ccache makes relative; ccache hashes the digest
# in <pch>.sum (PchSum.cmake) instead of the file, which names the clone's
# folders, so a fresh clone's objects come from the cache.
function(qtm_shared_pch name source)
  cmake_parse_arguments(Q "" "" "OPTIONS;HEADERS" ${ARGN})
  add_library(${name} STATIC ${source})
  target_compile_options(${name} PRIVATE ${Q_OPTIONS} ${QTM_PCH_FLAGS})
  target_precompile_headers(${name} PRIVATE ${Q_HEADERS})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.dir)
  set(pch ${dir}/cmake_pch.hxx.pch)
  add_custom_command(
    OUTPUT ${pch}.sum
    COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DHEADER=${dir}/cmake_pch.hxx
            -DOUT=${pch}.sum -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PchSum.cmake
    DEPENDS ${pch} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PchSum.cmake
    VERBATIM)
  add_custom_target(${name}_sum DEPENDS ${pch}.sum)
  add_dependencies(${name}_sum ${name})
  set_target_properties(${name} PROPERTIES QTM_PCH_FILE ${pch})
endfunction()

# qtm_use_pch(<target> <pch>): <target>'s C++ code starts with the headers of
# the shared precompiled header <pch>.
function(qtm_use_pch target pch)
  get_target_property(file ${pch} QTM_PCH_FILE)
  target_compile_options(${target} PRIVATE ${QTM_PCH_FLAGS} -Winvalid-pch
                         "SHELL:-Xclang -include-pch -Xclang ${file}")
  add_dependencies(${target} ${pch}_sum)
endfunction()

# Test programs share one precompiled GoogleTest header, which otherwise
# dominates their compile time. It is built with the flags of test code
# (qtm_test_code); macros a program defines for itself are not in it, which
# clang accepts. (g++ builds of the tests go without.)
if(QTM_TESTS AND QTM_CLANG)
  qtm_shared_pch(qtm_test_pch ${CMAKE_CURRENT_LIST_DIR}/TestPch.cpp OPTIONS ${QTM_WARNINGS} ${QTM_TEST_OPT}
                 HEADERS <gtest/gtest.h> <gmock/gmock.h>)
  target_link_libraries(qtm_test_pch PUBLIC GTest::gtest GTest::gmock)
endif()

# The libraries of the test build share one precompiled header of the
# standard library headers most of their sources include: parsing and
# instantiating them took a fifth of each object's time. Only the sanitizer
# build takes it, so the run build still shows a missing include.
if(QTM_MODE STREQUAL "test" AND QTM_CLANG)
  qtm_shared_pch(qtm_lib_pch ${CMAKE_CURRENT_LIST_DIR}/LibPch.cpp OPTIONS ${QTM_WARNINGS} ${QTM_LIB_FLAGS}
                 HEADERS <cstdint> <cstdio> <cstdlib> <cstring> <algorithm> <atomic> <deque> <functional> <map>
                         <memory> <mutex> <optional> <ostream> <set> <string> <utility> <vector>)
endif()

function(qtm_test_code target)
  target_compile_options(${target} PRIVATE ${QTM_WARNINGS} ${QTM_TEST_OPT})
  if(TARGET qtm_test_pch)
    qtm_use_pch(${target} qtm_test_pch)
  endif()
endfunction()

# Test programs start in their own folder (TestCwd.cpp), as CTest starts
# them, so the paths they are compiled with can be relative to it: the same
# text in every clone of the tree, which lets the compiler cache serve their
# objects to a fresh clone.
if(QTM_TESTS)
  add_library(qtm_test_cwd OBJECT ${CMAKE_CURRENT_LIST_DIR}/TestCwd.cpp)
endif()

# qtm_test_paths(<program> NAME path ...): each NAME a string macro of
# <program> holding the path relative to the program's folder.
function(qtm_test_paths target)
  set(args ${ARGN})
  get_target_property(bin ${target} BINARY_DIR)
  while(args)
    list(POP_FRONT args macro path)
    file(RELATIVE_PATH rel ${bin} ${path})
    if(rel STREQUAL "")
      set(rel ".")
    endif()
    target_compile_definitions(${target} PRIVATE ${macro}="${rel}")
  endwhile()
  if(TARGET qtm_test_cwd)
    target_link_libraries(${target} PRIVATE qtm_test_cwd)
  endif()
endfunction()

# The interface tests' leak and undefined-behaviour suppressions (GTK,
# fontconfig and WebKitGTK keep caches for the process's life).
set(QTM_UI_LSAN ${CMAKE_CURRENT_LIST_DIR}/../tools/uitest/lsan-ui.supp)
set(QTM_UI_UBSAN ${CMAKE_CURRENT_LIST_DIR}/../tools/uitest/ubsan-ui.supp)
cmake_path(NORMAL_PATH QTM_UI_LSAN)
cmake_path(NORMAL_PATH QTM_UI_UBSAN)
set(QTM_UI_ENVIRONMENT "LSAN_OPTIONS=suppressions=${QTM_UI_LSAN}"
    "UBSAN_OPTIONS=suppressions=${QTM_UI_UBSAN}")
# A ui test file's CTest limit, for a whole file on a busy two-core machine
# (each wait inside a test has a limit of its own); the harness ends it with
# a report a little earlier.
set(QTM_UI_TIMEOUT 600)

# qtm_ui_tests(<program> SOURCES files... [ENVIRONMENT NAME=value...]):
# an interface test program (tools/uitest's harness and main) with one
# CTest entry per source file, labelled ui. Each file's tests start their
# own X servers and profiles, so the entries run side by side; the logs of
# a failed test stay in <build folder>/ui-logs.
function(qtm_ui_tests exe)
  cmake_parse_arguments(Q "" "" "SOURCES;ENVIRONMENT" ${ARGN})
  add_executable(${exe} ${Q_SOURCES})
  qtm_test_code(${exe})
  target_link_libraries(${exe} PRIVATE qtm_uitest_main qtm_uitest GTest::gmock)
  # The harness ends itself with its report a minute before CTest's limit: on a
  # loaded machine CTest itself notices its limit late, and stopping what the
  # tests started takes time too (the harness bounds that to 20 s).
  math(EXPR limit "${QTM_UI_TIMEOUT} - 60")
  foreach(src ${Q_SOURCES})
    get_filename_component(file ${src} NAME_WE)
    add_test(NAME ${exe}_${file} COMMAND ${exe} --gtest_brief=1 --ui_file=${file})
    set_tests_properties(${exe}_${file} PROPERTIES LABELS ui TIMEOUT ${QTM_UI_TIMEOUT}
      ENVIRONMENT "${QTM_UI_ENVIRONMENT};QTM_UI_TIME_LIMIT=${limit};QTM_UI_LOG_DIR=${CMAKE_CURRENT_BINARY_DIR}/ui-logs;${Q_ENVIRONMENT}")
  endforeach()
endfunction()

# What CI gives each fuzz target: 20000 inputs, or its time budget when its
# inputs are slow (seconds; a slow target would otherwise hold the stage).
if(NOT DEFINED QTM_FUZZ_SECONDS)
  set(QTM_FUZZ_SECONDS 2)
endif()
set(QTM_FUZZ_RUN -runs=20000 -max_total_time=${QTM_FUZZ_SECONDS} -max_len=4096 -seed=1)

# A libFuzzer program: <source> linked with the fuzzer runtime against <lib>.
function(qtm_fuzz_target exe source lib)
  add_executable(${exe} ${source})
  target_compile_options(${exe} PRIVATE ${QTM_WARNINGS} -fsanitize=fuzzer)
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tools/fuzz)
  target_link_libraries(${exe} PRIVATE ${lib})
  target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
endfunction()

# qtm_fuzz_program(<exe> <lib> <source>...): all of a library's fuzz targets in
# one program, which links once instead of once per target. Each source's
# entry points are renamed after its file; QTM_FUZZ_TARGET=<file name> picks
# the target a run feeds (tools/fuzz/FuzzMain.cpp).
function(qtm_fuzz_program exe lib)
  set(decls "")
  set(rows "")
  foreach(f ${ARGN})
    get_filename_component(fname ${f} NAME_WE)
    string(MAKE_C_IDENTIFIER ${fname} id)
    set_source_files_properties(${f} PROPERTIES COMPILE_DEFINITIONS
      "LLVMFuzzerTestOneInput=qtmFuzz_${id};LLVMFuzzerInitialize=qtmFuzzInit_${id}")
    string(APPEND decls "extern \"C\" int qtmFuzz_${id}(const uint8_t*, size_t);\n"
           "extern \"C\" __attribute__((weak)) int qtmFuzzInit_${id}(int*, char***);\n")
    string(APPEND rows "    {\"${fname}\", qtmFuzz_${id}, qtmFuzzInit_${id}},\n")
  endforeach()
  set(table ${CMAKE_CURRENT_BINARY_DIR}/${exe}_table.cpp)
  file(CONFIGURE OUTPUT ${table} @ONLY CONTENT
    "#include \"FuzzTable.h\"\n\n${decls}\nconst qtmfuzz::Target qtmfuzz::targets[] = {\n${rows}    {nullptr, nullptr, nullptr},\n};\n")
  add_executable(${exe} ${ARGN} ${table} ${CMAKE_SOURCE_DIR}/tools/fuzz/FuzzMain.cpp)
  target_compile_options(${exe} PRIVATE ${QTM_WARNINGS} -fsanitize=fuzzer)
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tools/fuzz)
  target_link_libraries(${exe} PRIVATE ${lib})
  target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
endfunction()

# Libraries export their parent folder, so code includes "plat/DString.h".
# A library's sources are its folder's *.cpp plus its unix/ and linux/ subfolders.
# tests/*Test.cpp form one unit-test program; tests/*IntegrationTest.cpp and
# tests/*UiTest.cpp form programs labelled integration and ui. Other tests/*.cpp
# are fixtures, built into <name>_testsupport for this and later libraries.
function(qtm_library name)
  cmake_parse_arguments(Q "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(parent ${dir} DIRECTORY)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/unix/*.cpp ${dir}/linux/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${parent})
  target_compile_options(${name} PRIVATE ${QTM_WARNINGS} ${QTM_LIB_FLAGS})
  target_link_libraries(${name} PUBLIC ${Q_DEPS} Threads::Threads PRIVATE ${Q_PRIVATE_DEPS})
  if(TARGET qtm_lib_pch)
    qtm_use_pch(${name} qtm_lib_pch)
  endif()

  if(QTM_TESTS)
    file(GLOB all_tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
    set(unit "")
    set(integration "")
    set(ui "")
    set(support "")
    foreach(t ${all_tests})
      if(t MATCHES "IntegrationTest\\.cpp$")
        list(APPEND integration ${t})
      elseif(t MATCHES "UiTest\\.cpp$")
        list(APPEND ui ${t})
      elseif(t MATCHES "Test\\.cpp$")
        list(APPEND unit ${t})
      else()
        list(APPEND support ${t})
      endif()
    endforeach()
    set(support_lib "")
    if(support)
      add_library(${name}_testsupport STATIC ${support})
      qtm_test_code(${name}_testsupport)
      target_include_directories(${name}_testsupport PUBLIC ${dir}/tests)
      target_link_libraries(${name}_testsupport PUBLIC ${name} GTest::gtest GTest::gmock)
      set(support_lib ${name}_testsupport)
    endif()
    foreach(label unit integration ui)
      if(${label})
        set(exe ${name}_${label}_tests)
        if(label STREQUAL "ui")
          qtm_ui_tests(${exe} SOURCES ${${label}})
        else()
          add_executable(${exe} ${${label}})
          qtm_test_code(${exe})
          target_link_libraries(${exe} PRIVATE GTest::gtest_main)
          # One CTest entry per program: starting a sanitized process per case costs more
          # than the cases themselves.
          add_test(NAME ${exe} COMMAND ${exe} --gtest_brief=1)
          set_tests_properties(${exe} PROPERTIES LABELS ${label})
        endif()
        target_include_directories(${exe} PRIVATE ${dir}/tests)
        target_link_libraries(${exe} PRIVATE ${name} ${support_lib} ${Q_TEST_DEPS} GTest::gmock)
        qtm_test_paths(${exe} QTM_SOURCE_DIR ${CMAKE_SOURCE_DIR} QTM_TEST_DATA ${dir}/tests/data)
      endif()
    endforeach()

    file(GLOB benches CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
    if(benches)
      set(exe ${name}_bench)
      add_executable(${exe} ${benches})
      target_compile_options(${exe} PRIVATE ${QTM_WARNINGS} ${QTM_TEST_OPT})
      target_link_libraries(${exe} PRIVATE ${name} qtm_bench_main ${Q_TEST_DEPS})
      # Kept working by one short run; speed is judged by hand on the run build.
      add_test(NAME ${exe} COMMAND ${exe} --benchmark_min_time=0.001)
      set_tests_properties(${exe} PROPERTIES LABELS bench)
    endif()
  elseif(QTM_MODE STREQUAL "run" AND benchmark_FOUND)
    file(GLOB benches CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
    if(benches)
      add_executable(${name}_bench EXCLUDE_FROM_ALL ${benches})
      # Test fixtures exist only in the test build.
      set(deps ${Q_TEST_DEPS})
      list(FILTER deps EXCLUDE REGEX "_testsupport$")
      target_link_libraries(${name}_bench PRIVATE ${name} qtm_bench_main ${deps})
      add_dependencies(benchmarks ${name}_bench)
    endif()
  endif()

  if(QTM_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/fuzz/*.cpp)
    if(fuzzers)
      set(exe ${name}_fuzz)
      qtm_fuzz_program(${exe} ${name} ${fuzzers})
      foreach(f ${fuzzers})
        get_filename_component(fname ${f} NAME_WE)
        set(corpus ${dir}/fuzz/corpus/${fname})
        set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus_${fname})
        set(dirs ${work})
        if(EXISTS ${corpus})
          list(APPEND dirs ${corpus})
        endif()
        # A target's own libFuzzer flags, one a line, after the common ones.
        set(extra)
        if(EXISTS ${dir}/fuzz/${fname}.args)
          file(STRINGS ${dir}/fuzz/${fname}.args extra REGEX "^-")
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/fuzz/${fname}.args)
        endif()
        add_test(NAME ${exe}_${fname} COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                 QTM_FUZZ_TARGET=${fname} $<TARGET_FILE:${exe}> ${QTM_FUZZ_RUN} ${extra} ${dirs})
        set_tests_properties(${exe}_${fname} PROPERTIES LABELS fuzz)
        file(MAKE_DIRECTORY ${work})
      endforeach()
    endif()
  endif()
endfunction()

# A shared library that a program links: position-independent code with the
# flags of the library code around it. PROGRAM_DEPS are compiled against but
# not linked in: the program links them and exports their symbols (see
# CMAKE_ENABLE_EXPORTS above), so the process keeps one copy of each global
# and the static libraries need not be position-independent.
function(qtm_shared_library name)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS;PROGRAM_DEPS" ${ARGN})
  add_library(${name}_objects OBJECT ${Q_SOURCES})
  set_target_properties(${name}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${name}_objects PRIVATE ${QTM_WARNINGS} ${QTM_LIB_FLAGS})
  target_link_libraries(${name}_objects PUBLIC ${Q_DEPS} ${Q_PROGRAM_DEPS})
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  target_link_libraries(${name} PUBLIC ${Q_DEPS} INTERFACE ${Q_PROGRAM_DEPS})
  # Like a program, the library keeps its instrumented standard-library
  # template code to itself: JavaScriptCore bound to its copy of
  # shared_ptr's release and tripped the type check on its own objects.
  target_link_options(${name} PRIVATE -Wl,--version-script=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ProgramExports.map)
endfunction()

function(qtm_program name)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${Q_SOURCES})
  target_compile_options(${name} PRIVATE ${QTM_WARNINGS})
  # A program loads only the shared libraries its code calls: the static
  # libraries it links name every dependency any of their objects has (the
  # session recorder's libavformat pulls in some seventy codec libraries),
  # and each one loaded costs start-up time and memory in every process.
  target_link_options(${name} PRIVATE -Wl,--as-needed)
  target_link_libraries(${name} PRIVATE ${Q_DEPS})
endfunction()

if(QTM_TESTS OR (QTM_MODE STREQUAL "run" AND benchmark_FOUND))
  if(QTM_MODE STREQUAL "run")
    add_custom_target(benchmarks)
  endif()
  add_library(qtm_bench_main STATIC ${CMAKE_SOURCE_DIR}/tools/bench/BenchMain.cpp)
  target_include_directories(qtm_bench_main PUBLIC ${CMAKE_SOURCE_DIR}/tools/bench)
  target_link_libraries(qtm_bench_main PUBLIC benchmark::benchmark)
  # The counting operator new, for benchmarks that show a path allocates
  # nothing; a bench program links it with qtm_bench_alloc_for.
  add_library(qtm_bench_alloc STATIC ${CMAKE_SOURCE_DIR}/tools/bench/CountingNew.cpp)
  target_include_directories(qtm_bench_alloc PUBLIC ${CMAKE_SOURCE_DIR}/tools/bench)
endif()
if(QTM_TESTS)
  # The shared main's exit status: skipped benchmarks pass, failed ones fail.
  add_executable(qtm_bench_main_status ${CMAKE_SOURCE_DIR}/tools/bench/tests/MainStatusBench.cpp)
  target_link_libraries(qtm_bench_main_status PRIVATE qtm_bench_main)
  add_test(NAME qtm_bench_main_skips COMMAND qtm_bench_main_status
           --benchmark_filter=BM_Runs|BM_Unavailable --benchmark_min_time=0.001)
  add_test(NAME qtm_bench_main_fails
           COMMAND sh -c [=[out=$("$0" --benchmark_filter=BM_Fails --benchmark_min_time=0.001 2>&1)
status=$?; echo "$out"; test $status -eq 1 &&
echo "$out" | grep -q "failed: BM_Fails: the result came back wrong"]=]
                   $<TARGET_FILE:qtm_bench_main_status>)
  set_tests_properties(qtm_bench_main_skips qtm_bench_main_fails PROPERTIES LABELS unit)
endif()

# Links the library's benchmark program, when it has one, with the counting
# operator new.
function(qtm_bench_alloc_for name)
  if(TARGET ${name}_bench)
    target_link_libraries(${name}_bench PRIVATE qtm_bench_alloc)
  endif()
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/QtmResources.cmake)

# qtm_forbid_link(<library>): the build fails when the library links GTK,
# directly or through any library it links (a target named *gtk*, or GTK's,
# GDK's or the indicator's own shared libraries): the toolkit's portable half
# must build and run where GTK is not installed. Checked once every target
# of the tree is defined.
function(qtm_forbid_link target)
  # A deferred call expands its arguments when it runs: the name goes in now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _qtm_check_no_gtk \"${target}\")")
endfunction()

function(_qtm_check_no_gtk root)
  get_target_property(pending ${root} LINK_LIBRARIES)
  set(seen "")
  while(pending)
    list(POP_FRONT pending item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item STREQUAL "" OR item MATCHES "^\\$<" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    string(TOLOWER "${item}" lower)
    if(lower MATCHES "gtk" OR lower MATCHES "lib(gtk|gdk)-3|appindicator")
      message(FATAL_ERROR "${root} must not link GTK, but links ${item}")
    endif()
    if(TARGET ${item})
      get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
      if(deps)
        list(APPEND pending ${deps})
      endif()
    endif()
  endwhile()
endfunction()
