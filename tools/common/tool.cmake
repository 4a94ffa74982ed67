# rukal_tool(name libs...): a developer tool made of tools/<name>/*.cc and the shared
# command main of tools/common.
function(rukal_tool name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_executable(${name} ${srcs} ${CMAKE_SOURCE_DIR}/tools/common/command_main.cc)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tools/common ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()
