# kalvor_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>]
#                  [REALTIME <gtest filter>])
# One GoogleTest executable per area; each TEST becomes its own CTest case.
# REALTIME names the cases whose deadlines depend on the machine (real
# processes, devices or windows paced in real time; "*" for all of them): they
# get the label "realtime", and only those may be retried by the test command.
function(kalvor_add_test name)
  cmake_parse_arguments(KT "" "TIMEOUT;REALTIME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${KT_SOURCES})
  target_link_libraries(${name} PRIVATE ${KT_LIBS} GTest::gtest GTest::gtest_main GTest::gmock kalvor_warnings
    kalvor_thread_checks)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    KALVOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KALVOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT KT_TIMEOUT)
    set(KT_TIMEOUT 120)
  endif()
  # The area's labels go on every test of its folder: a discovered case takes
  # only one label of its own, here "realtime".
  set_property(DIRECTORY APPEND PROPERTY LABELS ${KT_LABELS})
  if(KT_REALTIME)
    gtest_discover_tests(${name}
      TEST_FILTER "${KT_REALTIME}"
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${KT_TIMEOUT} LABELS realtime)
  endif()
  if(NOT KT_REALTIME STREQUAL "*")
    set(filter)
    if(KT_REALTIME)
      set(filter TEST_FILTER "-${KT_REALTIME}")
    endif()
    gtest_discover_tests(${name}
      ${filter}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${KT_TIMEOUT})
  endif()
endfunction()
