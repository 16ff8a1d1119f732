# The ASIO driver's tests. asio_tests links the driver's logic and runs it against the driver
# host with the device access layer's test driver, the test playing the kernel driver's side of
# the streaming ring; asio_com_tests loads the built module as hosts and regsvr32 do.
file(GLOB asio_core_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/core/*_test.cpp)
# The skin is linked in as the module carries it: the settings dialog shows the skinned panel.
hv_add_gtest(asio_tests SOURCES ${asio_core_tests} LIBS hvasiodriver hvvelmo_skin hv_testsupport)
target_include_directories(asio_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support
                                              ${PROJECT_SOURCE_DIR}/hwa/tests/support
                                              ${PROJECT_SOURCE_DIR}/hwa/tests/fake_driver)
add_dependencies(asio_tests hvhost hvfakevelmo avrt avrt_without_priority)

file(GLOB asio_com_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/com/*_test.cpp)
if(asio_com_tests)
  hv_add_gtest(asio_com_tests SOURCES ${asio_com_tests} LIBS hvasio_api hvwin32 hv_testsupport)
  target_include_directories(asio_com_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support
                                                    ${PROJECT_SOURCE_DIR}/hwa/tests/fake_driver
                                                    ${PROJECT_SOURCE_DIR}/driver/public)
  add_dependencies(asio_com_tests hvvelmoasio64 hvregsvr32 hvhost hvfakevelmo avrt asiohost)
endif()

# End to end: the kernel driver under a driver host in the test's process on a virtual clock, a
# looped-back Korvane Velmo on the simulated bus, and the registered driver module loaded through
# COM by a host on the test's thread. The driver tests' host and bus support is shared.
file(GLOB asio_e2e_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/e2e/*_test.cpp)
set(asio_driver_support ${PROJECT_SOURCE_DIR}/driver/tests/support)
hv_add_gtest(asio_e2e_tests
  SOURCES ${asio_e2e_tests}
          ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_machine.cpp
          ${CMAKE_CURRENT_LIST_DIR}/e2e/gated_clock_stepper.cpp
          ${CMAKE_CURRENT_LIST_DIR}/e2e/loopback_pattern.cpp
          ${CMAKE_CURRENT_LIST_DIR}/e2e/test_asio_host.cpp
          ${asio_driver_support}/driver_host.cpp ${asio_driver_support}/velmo_bus.cpp
          ${asio_driver_support}/ring_client.cpp ${asio_driver_support}/engine_probe.cpp
  LIBS hvvelmousb_core hvwdfhost hvwin32 hvasio_api hv_testsupport)
target_include_directories(asio_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/e2e ${PROJECT_SOURCE_DIR}/driver/tests
                                                  ${PROJECT_SOURCE_DIR}/platform/win32/include)
# A second program that changes the device's settings through the device access layer.
add_executable(asio_e2e_settings ${CMAKE_CURRENT_LIST_DIR}/e2e/settings_client_main.cpp)
hv_test_program(asio_e2e_settings)
target_link_libraries(asio_e2e_settings PRIVATE hvhwa hvgp hvwin32)
add_dependencies(asio_e2e_tests hvvelmoasio64 hvregsvr32 asio_e2e_settings avrt asiohost hvhost hvvelmousb)
# The dialog test waits for the dialog, its menu and the host's end, each with the event bound.
hv_gtest_timeout(asio_e2e_tests "^SettingsDialogOnX\\." 420)
