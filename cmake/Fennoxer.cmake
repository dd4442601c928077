# fennoxer_library(<part> LIBS <targets...>)
# Builds every .cpp and .h of the calling folder (recursively) into the
# static library fennoxer_<part>. Sources are found by glob so that new
# files need no edit here.
function(fennoxer_library part)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER sources EXCLUDE REGEX "/CMakeFiles/")
  if(sources)
    add_library(fennoxer_${part} STATIC ${sources})
    target_include_directories(fennoxer_${part} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(fennoxer_${part} PUBLIC ${ARG_LIBS})
  else()
    # A folder that holds no code yet still stands in the dependency chain.
    add_library(fennoxer_${part} INTERFACE)
    target_include_directories(fennoxer_${part} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(fennoxer_${part} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# fennoxer_test(<name> [GUI] LIBS <targets...> [LABELS <labels...>] [FIXTURES <fixtures...>])
# One GoogleTest executable from every .cpp of the calling folder. Each test
# case becomes its own CTest test; window tests run offscreen.
function(fennoxer_test name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "LIBS;LABELS;FIXTURES;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  if(ARG_GUI)
    set(testmain fennoxer_testmain_gui)
  else()
    set(testmain fennoxer_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${testmain} GTest::gtest GTest::gmock)
  # A busy machine (other builds and tests beside the suite) stretches the
  # longer tests several times over; the ceiling is for a test that hangs.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  # gtest_discover_tests splits a list-valued ENVIRONMENT property into
  # separate arguments (only the first variable would arrive), so the
  # environment comes through "cmake -E env" in front of the test program.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env
               QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
               FENNOXER_SOURCE_DIR=${PROJECT_SOURCE_DIR} FENNOXER_BINARY_DIR=${PROJECT_BINARY_DIR})
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  # Suites whose names begin with "ChildRun" run only in a child process
  # that a parent test of the same program starts with what they need (a
  # screen, a variable); on their own they could only skip, so CTest does
  # not list them and a skip in its summary is always a test that could not
  # run here.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-ChildRun*:*/ChildRun*" PROPERTIES ${props})
  if(ARG_FIXTURES)
    # gtest_discover_tests splits list values too, so the fixtures are set
    # by a script that CTest runs after the discovered tests were added.
    set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${name}[1]_tests.cmake")
    set(fixtures_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_fixtures.cmake")
    file(WRITE "${fixtures_file}"
         "if(EXISTS \"${tests_file}\")\n"
         "  file(STRINGS \"${tests_file}\" lines REGEX \"^add_test\\\\(\")\n"
         "  foreach(line IN LISTS lines)\n"
         "    if(line MATCHES \"^add_test\\\\(\\\\[=\\\\[([^]]+)\\\\]=\\\\]\")\n"
         "      set_tests_properties(\"\${CMAKE_MATCH_1}\" PROPERTIES FIXTURES_REQUIRED \"${ARG_FIXTURES}\")\n"
         "    endif()\n"
         "  endforeach()\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${fixtures_file}")
  endif()
endfunction()

# Tests of `name` whose names begin with `prefix` take turns on the CTest
# resource `lock` (a test server that cannot serve them at once). Set by a
# script that CTest runs after the discovered tests were added, as the
# fixtures are.
function(fennoxer_test_lock name prefix lock)
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${name}[1]_tests.cmake")
  set(lock_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_lock_${lock}.cmake")
  file(WRITE "${lock_file}"
       "if(EXISTS \"${tests_file}\")\n"
       "  file(STRINGS \"${tests_file}\" lines REGEX \"^add_test\\\\(\\\\[=\\\\[${prefix}\")\n"
       "  foreach(line IN LISTS lines)\n"
       "    if(line MATCHES \"^add_test\\\\(\\\\[=\\\\[([^]]+)\\\\]=\\\\]\")\n"
       "      set_tests_properties(\"\${CMAKE_MATCH_1}\" PROPERTIES RESOURCE_LOCK ${lock})\n"
       "    endif()\n"
       "  endforeach()\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${lock_file}")
endfunction()
