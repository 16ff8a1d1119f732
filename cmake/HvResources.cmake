# hv_embed_resources(<target> <listfile> [DEPENDS file...]): embeds the resources a resource list
# names into a module (program or shared library), so the Win32 stand-in's FindResource* finds
# them in that module's HMODULE. See tools/resembed/resembed.py for the list's format. DEPENDS
# names files the build makes (rendered pictures) that the list refers to.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(HV_RESEMBED ${CMAKE_CURRENT_LIST_DIR}/../tools/resembed/resembed.py)

function(hv_embed_resources target listfile)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  get_filename_component(list_path ${listfile} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${HV_RESEMBED} ${list_path} -o ${out} --depfile ${out}.d
    DEPENDS ${list_path} ${HV_RESEMBED} ${ARG_DEPENDS}
    DEPFILE ${out}.d
    COMMENT "Embedding the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE hvwin32)
endfunction()
