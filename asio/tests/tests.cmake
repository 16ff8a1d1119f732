# The ASIO driver's tests. asio_tests links the driver's logic and runs it against the driver
# host with the device access layer's test driver, the test playing the kernel driver's side of
# the streaming ring; asio_com_tests loads the built module as hosts and regsvr32 do.
file(GLOB asio_core_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/core/*_test.cpp)
hv_add_gtest(asio_tests SOURCES ${asio_core_tests} LIBS hvasiodriver hv_testsupport)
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
