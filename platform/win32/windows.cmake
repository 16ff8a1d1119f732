# Windows and messages: a second process for the cross-process window tests.
add_executable(win32_window_peer ${CMAKE_CURRENT_SOURCE_DIR}/tests/peers/window_peer.cpp)
target_link_libraries(win32_window_peer PRIVATE hvwin32)
if(TARGET win32_tests)
  add_dependencies(win32_tests win32_window_peer)
endif()
