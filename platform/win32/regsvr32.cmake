# hvregsvr32: the regsvr32 of the simulated machine.
add_executable(hvregsvr32 ${CMAKE_CURRENT_SOURCE_DIR}/tools/hvregsvr32.cpp)
target_link_libraries(hvregsvr32 PRIVATE hvwin32)
