# mirel_add_qtest(<test name> <target> [XVFB] [SCREEN WxH] SOURCES <files...> LIBRARIES <targets...>)
# A Qt test program registered with ctest. It runs offscreen (with XVFB on
# a virtual X display, for what needs a real window system), with a
# configuration home of its own below the build tree, so user settings
# written by the code under test never touch the developer's. SCREEN sizes
# the virtual display (1280x900 unless given).
function(mirel_add_qtest test_name target)
  cmake_parse_arguments(ARG "XVFB" "SCREEN" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_SCREEN)
    set(ARG_SCREEN 1280x900)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC ON)
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} Qt5::Test)
  target_include_directories(${target} PRIVATE ${MIREL_TEST_SUPPORT_DIR})
  # The virtual unit (testsupport/virtualunit.h) and the models it plays.
  if(TARGET velic-virtual-unit)
    add_dependencies(${target} velic-virtual-unit)
    target_compile_definitions(${target} PRIVATE
      VIRTUAL_UNIT_PATH="$<TARGET_FILE:velic-virtual-unit>"
      PRODUCT_MODEL_PATH="${PRODUCT_MODEL}"
      TEST_UNIT_MODEL_PATH="${PROJECT_SOURCE_DIR}/velic-sdk/tests/data/test-unit.xml"
      SCRIPT_UNIT_MODEL_PATH="${PROJECT_SOURCE_DIR}/tools/virtual-unit/tests/data/script-unit.xml")
  endif()
  set(platform "QT_QPA_PLATFORM=offscreen")
  if(ARG_XVFB)
    find_program(XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME ${test_name} COMMAND ${XVFB_RUN} -a -s "-screen 0 ${ARG_SCREEN}x24" $<TARGET_FILE:${target}>)
    # No OpenGL for widgets: Mesa's software driver leaves an allocation at exit.
    set(platform "QT_QPA_PLATFORM=xcb;QT_XCB_GL_INTEGRATION=none")
  else()
    add_test(NAME ${test_name} COMMAND ${target})
  endif()
  set_tests_properties(${test_name} PROPERTIES
    ENVIRONMENT "${platform};XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${target}.config;LSAN_OPTIONS=suppressions=${MIREL_LSAN_SUPPRESSIONS}:print_suppressions=0"
    TIMEOUT 120)
endfunction()

set(MIREL_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan.supp)
set(MIREL_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR}/../testsupport)
