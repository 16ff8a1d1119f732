# Programs and libraries that the Win32 stand-in's tests start or load.
add_executable(hvwin32_registry_writer ${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers/registry_writer.cpp)
target_link_libraries(hvwin32_registry_writer PRIVATE hvwin32)
if(TARGET win32_tests)
  add_dependencies(win32_tests hvwin32_registry_writer)
endif()
