# Windows and messages: a second process for the cross-process window tests, and a driver whose
# devices the driver host announces, for the device-broadcast test.
add_executable(win32_window_peer ${CMAKE_CURRENT_SOURCE_DIR}/tests/peers/window_peer.cpp)
hv_test_program(win32_window_peer)
target_link_libraries(win32_window_peer PRIVATE hvwin32)
if(TARGET win32_tests)
  add_dependencies(win32_tests win32_window_peer)
endif()

if(EXISTS ${PROJECT_SOURCE_DIR}/platform/wdf/host.cmake)
  add_library(win32_broadcast_driver MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tests/peers/broadcast_driver.cpp)
  set_target_properties(win32_broadcast_driver PROPERTIES PREFIX "" OUTPUT_NAME hvbroadcastdrv)
  target_link_libraries(win32_broadcast_driver PRIVATE hvwdf)
  if(TARGET win32_tests)
    add_dependencies(win32_tests win32_broadcast_driver hvhost)
  endif()
endif()
