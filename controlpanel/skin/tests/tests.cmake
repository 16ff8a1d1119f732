# The skin tests link the skin's resources into their own program, as the deliverables do, and
# check them with the style engine, the resource manager, the picture decoder and FreeType.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SKIN_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
file(GLOB skin_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
hv_add_gtest(skin_tests
  SOURCES ${skin_tests} ${CMAKE_CURRENT_LIST_DIR}/skin_test_support.cpp ${CMAKE_CURRENT_LIST_DIR}/skin_main.cpp
  LIBS hvvelmo_skin hvvelmocpl_resources hvstyle hvgwd hv_testsupport PkgConfig::SKIN_FREETYPE)
target_include_directories(skin_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/style/tests
                           ${PROJECT_SOURCE_DIR}/gp/tests)
# One test looks into the ASIO driver's file for its copy of the skin.
add_dependencies(skin_tests hvvelmoasio64)
# The SVG sources are what the drawing script makes of its table.
hv_add_script_test(skin_svg_sources COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/../art/draw_pictures.py
                   --check ${CMAKE_CURRENT_LIST_DIR}/../pictures)
