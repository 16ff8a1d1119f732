# Tests of the framework's USB objects against the Korvane Velmo model, and of hvhost on the
# simulated USB bus.
file(GLOB wdf_usb_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/usb/*_test.cpp)
if(wdf_usb_tests)
  hv_add_gtest(wdf_usb_tests SOURCES ${wdf_usb_tests} LIBS hvwdf hvwdfhost hvdevice hv_testsupport)
  # The host's stand-in for a kernel MIDI driver is tried against the real driver module.
  add_dependencies(wdf_usb_tests hvvelmousb)
endif()
