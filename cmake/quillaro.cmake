# Shared build rules: warnings, sanitizers and the module convention.

set(QUILLARO_WARNINGS -Wall -Wextra -Werror)
# GCC 12 reports impossible overlaps in inlined std::string copies at -O3 (a known
# false positive of -Wrestrict, fixed in GCC 13).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QUILLARO_WARNINGS -Wno-restrict)
endif()

function(quillaro_target_options target)
  target_compile_options(${target} PRIVATE ${QUILLARO_WARNINGS})
  if(QUILLARO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

if(QUILLARO_SANITIZE)
  # Sanitize everything in this tree, libraries included, so that the runtime links once.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# quillaro_module(<name> DEPS <targets>...)
# Builds src/<name>/*.cpp into the static library quillaro_<name> (an interface library
# while the folder has no sources) and tests/<name>/*.cpp into <name>_tests.
function(quillaro_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  set(deps)
  foreach(d ${M_DEPS})
    if(TARGET quillaro_${d})
      list(APPEND deps quillaro_${d})
    else()
      list(APPEND deps ${d})
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${name}/*.cpp)
  if(sources)
    add_library(quillaro_${name} STATIC ${sources})
    target_include_directories(quillaro_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_BINARY_DIR}/generated)
    target_link_libraries(quillaro_${name} PUBLIC ${deps})
    quillaro_target_options(quillaro_${name})
  else()
    add_library(quillaro_${name} INTERFACE)
    target_include_directories(quillaro_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_BINARY_DIR}/generated)
    target_link_libraries(quillaro_${name} INTERFACE ${deps})
  endif()
  if(QUILLARO_TESTS)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${name}/*.cpp)
    if(test_sources)
      add_executable(${name}_tests ${test_sources})
      target_link_libraries(${name}_tests PRIVATE quillaro_${name} GTest::gtest GTest::gmock GTest::gtest_main)
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      quillaro_target_options(${name}_tests)
      gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
                           PROPERTIES LABELS native
                           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
  endif()
endfunction()

include(GoogleTest)
