# The shell's tests: settings, manuals and the guide on a machine root of their own, and the
# application on the null display.
file(GLOB cpl_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
if(cpl_tests)
  hv_add_gtest(controlpanel_tests SOURCES ${cpl_tests} LIBS hvcpl_shell hv_testsupport)
  target_include_directories(controlpanel_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                        ${PROJECT_SOURCE_DIR}/uia/tests)
  add_dependencies(controlpanel_tests hvvelmocpl hvhost hvfakevelmo)
  # A program started twice waits up to three times for the other programs (the first's window,
  # the second's end, the first's end), and a panel driven on X waits for each window and menu it
  # opens; each wait is bounded by hv::test::kEventWaitMs (120 s), so a lost step fails with its own
  # message before ctest ends the case, and the sum of the steps on a loaded machine (a sanitizer
  # build beside other tests) may pass ctest's default.
  hv_gtest_timeout(controlpanel_tests "^(TwoStarts|PanelOnX)\\." 420)
  # An interface plugged in at start comes from the driver host with the device access layer's
  # test driver and its test support.
  target_include_directories(controlpanel_tests PRIVATE ${PROJECT_SOURCE_DIR}/hwa/tests
                                                        ${PROJECT_SOURCE_DIR}/hwa/tests/fake_driver)
endif()
if(TARGET controlpanel_tests)
  # The X server test's tray manager talks to the server itself; the XML platform's test looks
  # into Xerces-C, which the program's module loads.
  pkg_check_modules(CPL_X11 REQUIRED IMPORTED_TARGET x11)
  target_link_libraries(controlpanel_tests PRIVATE PkgConfig::CPL_X11 PkgConfig::CPL_XERCES)
endif()
# The program's start with its linked skin: on a private X server, pictures of its states, kept
# among the screenshots and checked against the default sheet; on the null display, its texts
# measured against the places the sheet gives them. Each of its many pictures costs an xwd and two
# ImageMagick runs, which on a loaded machine take far longer than the test's own work.
if(TARGET controlpanel_tests)
  hv_add_gtest(controlpanel_x11_tests TIMEOUT 900 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/x11/panel_screens_x11_test.cpp
                                              ${CMAKE_CURRENT_SOURCE_DIR}/tests/x11/panel_texts_fit_test.cpp
               LIBS hvcpl_shell hvvelmo_skin hvvelmocpl_resources hv_testsupport PkgConfig::CPL_X11)
  target_include_directories(controlpanel_x11_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                            ${PROJECT_SOURCE_DIR}/uia/tests
                                                            ${PROJECT_SOURCE_DIR}/hwa/tests
                                                            ${PROJECT_SOURCE_DIR}/hwa/tests/fake_driver)
  # The drop-down's pictures come from an interface plugged on the driver host.
  add_dependencies(controlpanel_x11_tests hvhost hvfakevelmo)
endif()
# The program without a display: one line on standard error and a failed start, before the
# single-instance key.
hv_add_script_test(controlpanel_no_display COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/no_display_test.py)
