# The tests a plain `ctest` runs in any build, BUILD_TESTING or not, on a
# builder with no display, terminal, browser or network: the program's
# command line and a headless run. Label `headless`, as the GoogleTest
# suites that need nothing more.
add_test(NAME cube_version COMMAND cube --version)
set_tests_properties(cube_version PROPERTIES PASS_REGULAR_EXPRESSION "^cube ${PROJECT_VERSION}[ \n]")
add_test(NAME cube_help COMMAND cube --help)
set_tests_properties(cube_help PROPERTIES PASS_REGULAR_EXPRESSION "CUBE_DISPLAY.*CUBE_RECORD_SIZE")
add_test(NAME cube_unknown_argument
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:cube> -DSTATUS=2 -DARGUMENT=--record
                 -P ${CMAKE_SOURCE_DIR}/cmake/expect_status.cmake)
add_test(NAME cube_headless_turn
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:cube> -DFRAMES=256 -DWORK_DIR=${CMAKE_BINARY_DIR}
                 -P ${CMAKE_SOURCE_DIR}/cmake/expect_frames.cmake)
set_tests_properties(cube_version cube_help cube_unknown_argument cube_headless_turn PROPERTIES LABELS headless)
