# velmora_add_test(NAME SOURCES a.cpp ... [LIBS lib ...] [LABELS l ...] [TIMEOUT s] [ENV K=V ...])
# One Qt Test executable, registered with CTest. Tests run offscreen and know where the built
# programs and the source tree are (VELMORA_BIN_DIR, VELMORA_SOURCE_DIR).
function(velmora_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  # Tests may write plain string literals.
  target_compile_options(${name} PRIVATE -UQT_NO_CAST_FROM_ASCII -UQT_NO_CAST_TO_ASCII -UQT_USE_QSTRINGBUILDER)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VELMORA_BIN_DIR="${CMAKE_BINARY_DIR}/bin" VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELMORA_BIN_DIR=${CMAKE_BINARY_DIR}/bin;VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}"
    LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()
