# The journal's target recovers a company made by the company builder.
if(NOT TARGET rukal_fixtures)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools/fixtures ${CMAKE_BINARY_DIR}/fixtures)
endif()
rukal_fuzzer(fuzz_journal rukal_fixtures rukal_table rukal_platform rukal_runtime)
