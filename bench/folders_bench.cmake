# Folder tree: 10,000 folders nested five deep, built from the folder-list answer.
add_executable(folders_bench ${CMAKE_CURRENT_LIST_DIR}/folders_bench.cpp)
target_link_libraries(folders_bench PRIVATE trelvan_core)
target_compile_options(folders_bench PRIVATE -UQT_NO_CAST_FROM_ASCII -UQT_NO_CAST_TO_ASCII)
