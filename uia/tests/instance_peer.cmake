# The single-instance tests start this UI-layer program two and three times over.
add_executable(uia_instance_peer ${CMAKE_CURRENT_LIST_DIR}/peers/instance_peer.cpp)
hv_test_program(uia_instance_peer)
target_link_libraries(uia_instance_peer PRIVATE hvuia)
if(TARGET uia_tests)
  add_dependencies(uia_tests uia_instance_peer)
endif()
