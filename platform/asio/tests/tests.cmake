# asiohost's tests, against a stand-in ASIO driver whose device is a loopback.
add_library(hvfakeasio MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_asio_driver.cpp)
set_target_properties(hvfakeasio PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
target_link_libraries(hvfakeasio PRIVATE hvasio_api hvwin32 Threads::Threads)

hv_add_gtest(asiohost_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/asiohost_test.cpp ${CMAKE_CURRENT_LIST_DIR}/loopback_checker_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/stream_report_test.cpp ${CMAKE_CURRENT_LIST_DIR}/device_watch_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/asiohost_device_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../host/device_link.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../host/loopback_checker.cpp ${CMAKE_CURRENT_LIST_DIR}/../host/callback_timeline.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../host/stall_report.cpp ${CMAKE_CURRENT_LIST_DIR}/../host/counter_change.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../host/device_watch.cpp ${CMAKE_CURRENT_LIST_DIR}/../host/callback_schedule.cpp
  LIBS hvwin32 hv_testsupport)
# The device's own test runs the system's programs, started as the ASIO driver's tests start them.
target_include_directories(asiohost_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../host ${PROJECT_SOURCE_DIR}/driver/public
                           ${PROJECT_SOURCE_DIR}/asio/tests/e2e)
add_dependencies(asiohost_tests asiohost hvfakeasio hvhost hvvelmousb hvvelmoasio64 hvregsvr32)
