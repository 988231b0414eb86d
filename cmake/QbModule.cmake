# qb_module(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [SLOW_TESTS <Suite.Test>...])
# Builds the library qb_<name> from every .cpp below the calling folder, and,
# when the folder holds *_test.cpp files, the test program <name>_tests.
# Its tests get CTest's limit QB_TEST_TIMEOUT; those in SLOW_TESTS get
# QB_SLOW_TEST_TIMEOUT.
# Sources are globbed so that adding a file needs no edit here. A sub-folder
# with a CMakeLists.txt of its own is a module of its own and is left out.
function(qb_module name)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS;SLOW_TESTS" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB_RECURSE own_modules CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  foreach(m IN LISTS own_modules)
    get_filename_component(mdir "${m}" DIRECTORY)
    list(FILTER all EXCLUDE REGEX "^${mdir}/")
  endforeach()
  set(lib_srcs "")
  set(test_srcs "")
  foreach(f IN LISTS all)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND test_srcs "${f}")
    elseif(NOT f MATCHES "(_bench|_fuzz|/main)\\.cpp$")
      list(APPEND lib_srcs "${f}")
    endif()
  endforeach()

  if(lib_srcs)
    add_library(qb_${name} STATIC ${lib_srcs})
    target_link_libraries(qb_${name} PUBLIC qb_flags third_party ${M_DEPS})
    # Like the test programs, a library compiles several sources to a unit
    # (QB_UNITY_BATCH_SIZE): the headers they share are parsed, and the
    # templates they share instantiated and optimised, once per unit rather
    # than once per file, which halves the libraries' build. Every name in a
    # file's anonymous namespace therefore has to be unique in its library
    # (any batch may hold any two files); a file that cannot be made so is
    # left out with the source property SKIP_UNITY_BUILD_INCLUSION.
    set_target_properties(qb_${name} PROPERTIES UNITY_BUILD ${QB_UNITY_BUILD}
                                                UNITY_BUILD_BATCH_SIZE ${QB_UNITY_BATCH_SIZE})
    # g++ takes a .cpp included into a unit for a header and warns where a
    # type of its own holds one from its anonymous namespace.
    target_compile_options(qb_${name} PRIVATE $<$<AND:$<BOOL:${QB_UNITY_BUILD}>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)
  else()
    add_library(qb_${name} INTERFACE)
    target_link_libraries(qb_${name} INTERFACE qb_flags third_party ${M_DEPS})
  endif()

  if(test_srcs)
    add_executable(${name}_tests ${test_srcs})
    target_link_libraries(${name}_tests PRIVATE qb_${name} qb_testkit ${M_TEST_DEPS}
                          GTest::gtest_main GTest::gmock)
    # The test files are compiled sixteen to a unit: each spends most of its
    # build parsing the same headers (GoogleTest's and the project's), and
    # the test programs build in under half the time. The helpers in their
    # anonymous namespaces therefore need names of their own within a
    # program.
    set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    if(QB_SANITIZE)
      # The code under test keeps its optimisation; the test files themselves
      # do little work, and unoptimised they build in about half the time.
      target_compile_options(${name}_tests PRIVATE -O0)
    endif()
    gtest_discover_tests(${name}_tests NO_PRETTY_VALUES
                         WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                         DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT ${QB_TEST_TIMEOUT})
    if(M_SLOW_TESTS)
      # CTest reads this after the file that defines the discovered tests.
      set(slow "${CMAKE_CURRENT_BINARY_DIR}/${name}_slow_tests.cmake")
      file(WRITE "${slow}" "set_tests_properties(${M_SLOW_TESTS} PROPERTIES TIMEOUT ${QB_SLOW_TEST_TIMEOUT})\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${slow}")
    endif()
  endif()
endfunction()
