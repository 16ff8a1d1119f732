# Modules and resources: a library with resources and a DllMain, and resources in the test
# program itself.
add_library(win32_resource_fixture SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/resource_module.cpp)
set_target_properties(win32_resource_fixture PROPERTIES PREFIX "" OUTPUT_NAME hvresfixture)
target_link_libraries(win32_resource_fixture PRIVATE hvwin32)
hv_embed_resources(win32_resource_fixture tests/fixtures/module_resources.rclist)

if(TARGET win32_tests)
  hv_embed_resources(win32_tests tests/fixtures/program_resources.rclist)
  add_dependencies(win32_tests win32_resource_fixture)
endif()
