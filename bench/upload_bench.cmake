# Upload throughput of the HTTP worker beside curl (bench/upload_bench).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_executable(upload_bench_driver ${CMAKE_CURRENT_LIST_DIR}/upload_bench_driver.cpp)
target_link_libraries(upload_bench_driver PRIVATE trelvan_service PkgConfig::HTTPLIB OpenSSL::SSL)
set_target_properties(upload_bench_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
