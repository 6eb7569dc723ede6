# kalvor_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One GoogleTest executable per area; each TEST becomes its own CTest case.
function(kalvor_add_test name)
  cmake_parse_arguments(KT "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${KT_SOURCES})
  target_link_libraries(${name} PRIVATE ${KT_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    KALVOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KALVOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT KT_TIMEOUT)
    set(KT_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${KT_TIMEOUT} LABELS "${KT_LABELS}")
endfunction()
