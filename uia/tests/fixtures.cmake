# A library with a version resource in the US-English block only, loaded by the file-version test.
add_library(uia_version_fixture SHARED ${CMAKE_CURRENT_LIST_DIR}/fixtures/version_module.cpp)
set_target_properties(uia_version_fixture PROPERTIES PREFIX "" OUTPUT_NAME hvuiaversionfixture)
hv_embed_resources(uia_version_fixture ${CMAKE_CURRENT_LIST_DIR}/fixtures/version_module.rclist)
if(TARGET uia_tests)
  add_dependencies(uia_tests uia_version_fixture)
endif()
