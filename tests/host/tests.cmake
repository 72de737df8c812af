# The plug-ins whose answers come from a byte string (the fuzz targets' plug-ins), for the
# cases that replay what the fuzz targets found.
target_sources(host_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/fuzz/plugins/fuzz_vst3.cpp
  ${PROJECT_SOURCE_DIR}/tests/fuzz/plugins/fuzz_clap.cpp)
target_include_directories(host_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz)
