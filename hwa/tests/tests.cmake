# The device access layer's tests. Those that need a driver run the kernel driver with models of
# the device where it can show what they test; the others (faults, held replies, devices of other
# kinds) run the hvhost program with a small driver of their own (fake_driver/), which answers the
# protocol from a table of settings and lets a test hold replies, refuse requests and read back
# what reached it.
add_library(hvfakevelmo MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tests/fake_driver/fake_velmo_driver.cpp)
set_target_properties(hvfakevelmo PROPERTIES PREFIX "" OUTPUT_NAME hvfakevelmo)
target_include_directories(hvfakevelmo PRIVATE ${PROJECT_SOURCE_DIR}/driver/public
                                               ${CMAKE_CURRENT_SOURCE_DIR}/tests/fake_driver)
target_link_libraries(hvfakevelmo PRIVATE hvwdf)

file(GLOB hwa_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
if(hwa_tests)
  # The tests against the kernel driver itself run its host in their own process, on the driver
  # tests' bus of Velmo models.
  hv_add_gtest(hwa_tests SOURCES ${hwa_tests} ${PROJECT_SOURCE_DIR}/driver/tests/support/velmo_bus.cpp
               LIBS hvhwa hvwdfhost hv_testsupport)
  target_include_directories(hwa_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                               ${CMAKE_CURRENT_SOURCE_DIR}/tests/fake_driver
                                               ${PROJECT_SOURCE_DIR}/driver/tests/support)
  add_dependencies(hwa_tests hvhost hvfakevelmo hvvelmousb hvvelmoset)
endif()
