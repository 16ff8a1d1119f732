# The driver host: a library (tests run the host in their own process) and the hvhost program.
file(GLOB wdfhost_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/host/*.cpp)
list(REMOVE_ITEM wdfhost_sources ${CMAKE_CURRENT_SOURCE_DIR}/host/main.cpp)
add_library(hvwdfhost SHARED ${wdfhost_sources})
target_include_directories(hvwdfhost PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(hvwdfhost PUBLIC hvwdf hvkclock hvwin32 Threads::Threads ${CMAKE_DL_LIBS})

add_executable(hvhost ${CMAKE_CURRENT_SOURCE_DIR}/host/main.cpp)
target_link_libraries(hvhost PRIVATE hvwdfhost)
