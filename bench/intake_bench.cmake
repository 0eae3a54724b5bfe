# Intake: directory search of a 100,000-file tree into the upload queue, beside find(1).
add_executable(intake_bench ${CMAKE_CURRENT_LIST_DIR}/intake_bench.cpp)
target_link_libraries(intake_bench PRIVATE trelvan_core)
target_compile_options(intake_bench PRIVATE -UQT_NO_CAST_FROM_ASCII -UQT_NO_CAST_TO_ASCII)
