# The driver host: a library (tests run the host in their own process) and the hvhost program.
file(GLOB wdfhost_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/host/*.cpp)
list(REMOVE_ITEM wdfhost_sources ${CMAKE_CURRENT_SOURCE_DIR}/host/main.cpp)
add_library(hvwdfhost SHARED ${wdfhost_sources})
target_include_directories(hvwdfhost PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(hvwdfhost PUBLIC hvwdf hvkclock hvwin32 hvdevice Threads::Threads ${CMAKE_DL_LIBS})

add_executable(hvhost ${CMAKE_CURRENT_SOURCE_DIR}/host/main.cpp)
target_link_libraries(hvhost PRIVATE hvwdfhost)

# The framework's test driver and the tests that run it under the host.
add_library(hvtestdrv MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_driver/test_driver.cpp)
set_target_properties(hvtestdrv PROPERTIES PREFIX "" OUTPUT_NAME hvtestdrv)
target_link_libraries(hvtestdrv PRIVATE hvwdf)

add_executable(wdf_test_client ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/test_client.cpp)
hv_test_program(wdf_test_client)
target_include_directories(wdf_test_client PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_driver)
target_link_libraries(wdf_test_client PRIVATE hvwin32 hv_testsupport)

# A flood of fuzzed requests from one process, for the memory test and tools/flood-memory.sh.
add_executable(wdf_request_flood ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/request_flood.cpp)
hv_test_program(wdf_request_flood)
target_link_libraries(wdf_request_flood PRIVATE hvwin32 hv_testsupport)

file(GLOB wdf_host_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/*_test.cpp)
if(wdf_host_tests)
  # Several tests fill the host's whole bound for clients (hundreds of MiB through its sockets):
  # under ThreadSanitizer, on a loaded machine, that alone takes past two minutes.
  hv_add_gtest(wdf_host_tests SOURCES ${wdf_host_tests} LIBS hvwdfhost hvwin32 hv_testsupport TIMEOUT 300)
  target_include_directories(wdf_host_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_driver
                                                    ${CMAKE_CURRENT_SOURCE_DIR}/host)
  add_dependencies(wdf_host_tests hvtestdrv wdf_test_client wdf_request_flood hvhost)
endif()
