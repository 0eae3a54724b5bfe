# Update download: vlx's engine (TAutoUpdater::downloadInstaller) beside curl.
add_executable(update_bench_driver ${CMAKE_CURRENT_LIST_DIR}/update_bench_driver.cpp)
target_link_libraries(update_bench_driver PRIVATE autoupdate)
set_target_properties(update_bench_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
