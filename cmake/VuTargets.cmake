# Shared compile settings and helpers for the project's libraries and tests.

add_library(vu_options INTERFACE)
target_compile_options(vu_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(VU_WARNINGS_AS_ERRORS)
  target_compile_options(vu_options INTERFACE -Werror)
endif()
target_include_directories(vu_options INTERFACE "${PROJECT_SOURCE_DIR}/src")

# vu_library(NAME DIR [DEPS ...]): a static library of every .cpp in DIR (not recursive).
function(vu_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT sources)
    set(sources "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC vu_options ${ARG_DEPS})
endfunction()

# vu_tests(AREA DIR [DEPS ...]): one test binary per label from DIR:
#   *IntegrationTest.cpp -> label integration, every other *Test.cpp -> label unit.
function(vu_tests area dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS "${dir}/*Test.cpp")
  file(GLOB integration CONFIGURE_DEPENDS "${dir}/*IntegrationTest.cpp")
  set(unit ${all})
  if(integration)
    list(REMOVE_ITEM unit ${integration})
  endif()
  foreach(label unit integration)
    if(${label})
      set(target ${area}_${label}_tests)
      add_executable(${target} ${${label}})
      target_link_libraries(${target} PRIVATE vu_test_support ${ARG_DEPS})
      gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS ${label} ENVIRONMENT "VU_SHARE_DIR=${VU_SHARE_DIR}"
        DISCOVERY_TIMEOUT 30)
    endif()
  endforeach()
endfunction()
