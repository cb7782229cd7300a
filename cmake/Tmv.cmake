# Helpers that keep every folder's CMakeLists.txt short and alike.

set(TMV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter)

# Test code is compiled without optimisation. The libraries under test keep
# the build type's flags, so the tests exercise the code as shipped, and the
# time of a test run goes to them, to the programs it starts and to its peers.
# Measured on the whole suite (clean build of the test executables in batches
# of eight, then every test): -O0 compiles in about half the CPU time of -O1
# and a third less than -Og, and the run costs the same CPU at all three.
set(TMV_TEST_OPTIONS ${TMV_WARNINGS} -O0)

# The test files of an executable are compiled several at a time, each batch
# as one translation unit (CMake's unity build): the test framework's and Qt's
# templates and the precompiled header are then loaded and instantiated once
# per batch instead of once per file. A batch is consecutive files of the
# folder in name order, so a test file must compile beside any other of its
# folder: its helpers keep names of their own (see tmv_test_folder). Measured
# with -O1: batches of four take 56 % of the CPU time of one file at a time,
# batches of eight 52 %; larger batches save little more and make a changed
# test file recompile more of its neighbours. TMV_TEST_UNITY=OFF compiles
# every file on its own.
option(TMV_TEST_UNITY "Compile the test files in batches" ON)
set(TMV_TEST_UNITY_BATCH 8 CACHE STRING "Test files per batch of the unity build")

# A precompiled header for the Qt libraries, compiled once by a target of its
# own and reused by every other (a header per target would be compiled again
# for each). Measured: a library file compiles in about four fifths of the CPU
# time, though loading the 160 MB header doubles its system time; a program's
# main.cpp in a third (the suite's headers pull the Qt headers in). The test
# files have a header of their own (below). The
# reusing targets must compile with the same options: -O level, position-
# independent code and -Wpedantic (it changes predefined macros); extra -D
# flags do not matter as long as the headers do not read them. TMV_PCH=OFF
# builds without it.
option(TMV_PCH "Use precompiled headers" ON)
if(TMV_PCH)
  add_library(tmv_pch_lib STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/Empty.cpp)
  target_include_directories(tmv_pch_lib PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(tmv_pch_lib PRIVATE ${TMV_WARNINGS}) # -Wpedantic changes predefined macros
  target_link_libraries(tmv_pch_lib PRIVATE Qt6::Widgets)
  target_precompile_headers(tmv_pch_lib PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/Common.h)
endif()

# Makes a target that compiles as the libraries do (TMV_WARNINGS, the build
# type's optimisation) reuse the libraries' precompiled header: programs,
# benchmarks, test drivers and the test support. It links Qt's widgets, whose
# headers the precompiled header holds and whose flags (-fPIC) it was made with.
function(tmv_use_pch target)
  target_compile_options(${target} PRIVATE ${TMV_WARNINGS})
  target_link_libraries(${target} PRIVATE Qt6::Widgets)
  if(TMV_PCH)
    target_precompile_headers(${target} REUSE_FROM tmv_pch_lib)
  endif()
endfunction()

# The test files' own precompiled header (cmake/pch/Tests.h), compiled once with
# the test options and reused by every test executable and fixture library.
# Measured: a test file compiles in about half the CPU time with it.
function(tmv_test_pch_lib)
  if(NOT TMV_PCH OR TARGET tmv_test_pch_lib)
    return()
  endif()
  add_library(tmv_test_pch_lib STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/Empty.cpp)
  target_include_directories(tmv_test_pch_lib PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(tmv_test_pch_lib PRIVATE ${TMV_TEST_OPTIONS})
  target_link_libraries(tmv_test_pch_lib PRIVATE Qt6::Widgets GTest::gtest)
  target_precompile_headers(tmv_test_pch_lib PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/Tests.h)
endfunction()

# Makes a test target compile with the test files' precompiled header.
function(tmv_use_test_pch target)
  if(TMV_PCH)
    tmv_test_pch_lib()
    target_precompile_headers(${target} REUSE_FROM tmv_test_pch_lib)
  endif()
endfunction()

# The libraries are compiled as unity builds: CMake joins their files in
# batches of TMV_UNITY_BATCH_SIZE into one translation unit each, so the
# precompiled header is loaded and the headers it does not hold are parsed once
# per batch instead of once per file. The files of one library may therefore
# share a translation unit with any other file of it: a file-local helper
# (anonymous namespace or static) needs a name no other file of the library
# uses, and no file may leave a macro or a using-directive behind. The batches
# are cut anew when a file is added, so every library also builds as a single
# batch (TMV_UNITY_BATCH_SIZE=0); a changed file recompiles its whole batch.
# Measured (clean build of the libraries, no compiler cache, -j 4): about 40 %
# less CPU time than file by file with batches of 8; batches of 4 cost a tenth
# more than 8, batches of 16 hardly less but build slower in parallel.
# TMV_UNITY=OFF compiles file by file.
option(TMV_UNITY "Compile the libraries as unity builds" ON)
set(TMV_UNITY_BATCH_SIZE 8 CACHE STRING "Files per unity batch of a library (0: the whole library)")

# tmv_library(<name> SOURCES ... [DEPS ...] [QT])
# A static library for one folder; its headers are included as "<folder>/<file>.h"
# from the project root.
function(tmv_library name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TMV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(TMV_UNITY)
    set_target_properties(${name} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TMV_UNITY_BATCH_SIZE})
    # GCC takes every file of a batch for a header and warns about a class
    # whose members use a file-local type; each file still lands in one
    # translation unit only, so there is nothing to share across units.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  if(ARG_QT)
    target_link_libraries(${name} PUBLIC Qt6::Widgets Qt6::PrintSupport)
    if(TMV_PCH)
      target_precompile_headers(${name} REUSE_FROM tmv_pch_lib)
    endif()
  endif()
endfunction()

# tmv_program_link(<target>)
# How a program's executable is linked (also the benchmark's stand-in for a
# program, so that it starts as the programs start).
# --as-needed leaves out of the executable's needed list every shared
# library it does not call (a static library's dependency that only code the
# program does not link uses); each costs the dynamic loader time at every
# start. -O1 makes the linker hash the dynamic symbol table for faster lookup.
function(tmv_program_link target)
  target_link_libraries(${target} PRIVATE Qt6::Widgets)
  target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,-O1)
endfunction()

# tmv_program(<code> SOURCES ... [DEPS ...])
# One executable per deliverable, named exactly by its program code.
function(tmv_program code)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${code} ${ARG_SOURCES})
  target_include_directories(${code} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${code} PRIVATE ${TMV_WARNINGS})
  target_link_libraries(${code} PRIVATE ${ARG_DEPS})
  tmv_program_link(${code})
  tmv_use_pch(${code})
endfunction()

# tmv_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s])
# A GoogleTest executable registered with CTest; every test gets its own HOME
# (see tests/support/TempHome.h) and runs on Qt's offscreen platform.
function(tmv_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TMV_TEST_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tmv_testsupport GTest::gtest GTest::gmock)
  tmv_use_test_pch(${name})
  if(TMV_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TMV_TEST_UNITY_BATCH})
  endif()
  target_compile_definitions(${name} PRIVATE
    TMV_BIN_DIR="${TMV_BIN_DIR}" TMV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # A test that calls GTEST_SKIP exits 0; the skip pattern makes CTest count it
  # as skipped rather than passed, so a missing peer cannot pass for a test.
  # NO_PRETTY_VALUES: a parameterised test is named by its index, not by the
  # printed bytes of its parameter (pointers among them), so its name stays
  # the same from one build to the next.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}"
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8"
               SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()
include(GoogleTest)

# tmv_folder_library(<name> [DEPS ...] [QT])
# The library of one folder: every .cpp beside the CMakeLists.txt (new files are
# picked up without editing this file).
function(tmv_folder_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    set(qt_flag)
    if(ARG_QT)
      set(qt_flag QT)
    endif()
    tmv_library(${name} SOURCES ${sources} ${headers} DEPS ${ARG_DEPS} ${qt_flag})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tmv_test_folder(<prefix> [DEPS ...] [DEFS ...] [LABELS ...] [TIMEOUT s]
#                 [SUBDIRS ...] [SOURCES ...] [EXCLUDE ...])
# One test executable, <prefix>_tests, for the whole folder: every *Test.cpp
# beside the CMakeLists.txt and in the SUBDIRS named (new files are picked up
# without editing anything), plus SOURCES (objects of other folders' fixtures).
# One executable per folder instead of one per file: every executable costs a
# link against Qt and the suite's libraries, a moc step, the compile of its moc
# file and a discovery run. CTest still lists and runs every test on its own
# (see tmv_test), so a test never shares its process with another.
# Extra .cpp files of the folder that are not tests (fixtures) are compiled once
# into the object library <prefix>_fixtures, which the road tests of other
# folders reuse; EXCLUDE names files of the folder that belong to neither (a
# driver program with a main() of its own). Compile definitions the tests need (DEFS) reach the fixtures
# too. The test files of one folder share a program and are compiled in
# batches (TMV_TEST_UNITY): each keeps its helpers in an anonymous namespace
# under names no other test file of the folder uses (a helper two files need
# goes once into the folder's fixture header), uses `tmv::test::` where a
# namespace of the folder's own is also called `test`, and test suite names are
# unique within the folder.
function(tmv_test_folder prefix)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;LABELS;DEFS;SUBDIRS;SOURCES;EXCLUDE" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(helpers ${all})
  if(tests)
    list(REMOVE_ITEM helpers ${tests})
  endif()
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM helpers ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  foreach(sub IN LISTS ARG_SUBDIRS)
    file(GLOB sub_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*Test.cpp)
    list(APPEND tests ${sub_tests})
  endforeach()
  if(helpers)
    add_library(${prefix}_fixtures OBJECT ${helpers})
    target_include_directories(${prefix}_fixtures PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${prefix}_fixtures PRIVATE ${TMV_TEST_OPTIONS})
    target_link_libraries(${prefix}_fixtures PRIVATE ${ARG_DEPS} tmv_testsupport GTest::gtest GTest::gmock)
    tmv_use_test_pch(${prefix}_fixtures)
    target_compile_definitions(${prefix}_fixtures PRIVATE
      TMV_BIN_DIR="${TMV_BIN_DIR}" TMV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ${ARG_DEFS})
    set(helpers $<TARGET_OBJECTS:${prefix}_fixtures>)
  endif()
  if(tests)
    set(extra)
    if(ARG_TIMEOUT)
      set(extra TIMEOUT ${ARG_TIMEOUT})
    endif()
    tmv_test(${prefix}_tests SOURCES ${tests} ${helpers} ${ARG_SOURCES} DEPS ${ARG_DEPS}
             LABELS ${prefix} ${ARG_LABELS} ${extra})
    if(ARG_DEFS)
      target_compile_definitions(${prefix}_tests PRIVATE ${ARG_DEFS})
    endif()
  endif()
endfunction()

# tmv_excel_template(<code> [FOR <program>...])
# The template book <code>.EXL beside the programs, made from the text
# description tools/xlsxtemplate/templates/<code>.txt by the template maker.
# It belongs to the program <code>, or to the programs named after FOR (a
# template several programs share).
function(tmv_excel_template code)
  cmake_parse_arguments(ARG "" "" "FOR" ${ARGN})
  set(desc ${PROJECT_SOURCE_DIR}/tools/xlsxtemplate/templates/${code}.txt)
  set(out ${TMV_BIN_DIR}/${code}.EXL)
  add_custom_command(OUTPUT ${out}
    COMMAND xlsxtemplate ${desc} ${out}
    DEPENDS xlsxtemplate ${desc}
    COMMENT "Template ${code}.EXL")
  add_custom_target(${code}_template ALL DEPENDS ${out})
  if(ARG_FOR)
    foreach(program IN LISTS ARG_FOR)
      add_dependencies(${program} ${code}_template)
    endforeach()
  else()
    add_dependencies(${code} ${code}_template)
  endif()
endfunction()

# tmv_automoc_where_needed(<folder>)
# Qt's moc runs only for targets with a class that needs it. Every target of
# the folder and the folders below it whose sources (and the headers beside
# them, which AUTOMOC also reads) hold no Q_OBJECT, Q_GADGET or Q_NAMESPACE is
# built without AUTOMOC. Cost otherwise: per target an autogen step and an
# empty mocs_compilation.cpp that still loads the precompiled header, about a
# second of CPU each for the hundred or so programs, tools and test drivers.
# The check reads each source once at configure time.
function(tmv_automoc_where_needed folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(automoc ${target} AUTOMOC)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY" OR NOT automoc)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(needs_moc OFF)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<") # generator expressions: objects of another target
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${source_dir}/${source}")
      endif()
      get_filename_component(stem "${source}" NAME_WLE)
      get_filename_component(dir "${source}" DIRECTORY)
      foreach(file IN ITEMS "${source}" "${dir}/${stem}.h")
        if(EXISTS "${file}")
          file(STRINGS "${file}" found REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
          if(found)
            set(needs_moc ON)
            break()
          endif()
        endif()
      endforeach()
      if(needs_moc)
        break()
      endif()
    endforeach()
    if(NOT needs_moc)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS folders)
    tmv_automoc_where_needed(${sub})
  endforeach()
endfunction()
