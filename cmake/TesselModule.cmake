# tessel_module(<target> [PUBLIC <target>...] [PRIVATE <target>...] [TEST_DEPS <target>...])
#
# Adds the library of the calling folder: public headers in include/, sources in source/ and
# source/host/, unit tests in tests/ (one GoogleTest binary, <target>_tests, run whole by ctest).
# PUBLIC lists what the public headers need, PRIVATE what only the sources use. The tests link the
# library, both lists and TEST_DEPS, and see the folder's source/ headers.
function(tessel_module target)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE;TEST_DEPS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tessel_module(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/source/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/source/host/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/source)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE} Threads::Threads)

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(TESSEL_TESTS AND tests)
    add_executable(${target}_tests ${tests})
    target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/source
                                                       ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_PRIVATE} ${ARG_TEST_DEPS} tessel_testing
                                                  GTest::gtest GTest::gmock GTest::gtest_main)
    # One ctest entry per binary: a process per test would cost more in start-up and leak checks
    # than most tests take to run.
    add_test(NAME ${target}_tests COMMAND ${target}_tests --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target}_tests PROPERTIES ENVIRONMENT "TZ=Europe/Berlin;LC_ALL=C.UTF-8")
  endif()
endfunction()

# tessel_app_bundle(<target>)
#
# Puts the app's main bundle beside <target>'s binary, as "Tessel.bundle".
function(tessel_app_bundle target)
  add_dependencies(${target} app_bundle)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy_directory ${TESSEL_APP_BUNDLE_DIR}
                             $<TARGET_FILE_DIR:${target}>/Tessel.bundle)
endfunction()
