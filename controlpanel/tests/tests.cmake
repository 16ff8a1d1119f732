# The shell's tests: settings, manuals and the guide on a machine root of their own, and the
# application on the null display.
file(GLOB cpl_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
if(cpl_tests)
  hv_add_gtest(controlpanel_tests SOURCES ${cpl_tests} LIBS hvcpl_shell hv_testsupport)
  target_include_directories(controlpanel_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                        ${PROJECT_SOURCE_DIR}/uia/tests)
  add_dependencies(controlpanel_tests hvvelmocpl)
endif()
