# SPDX-License-Identifier: MIT
# One library per source folder; folder, target and namespace share a name.

set(VSS_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(VSS_WERROR)
  list(APPEND VSS_WARNINGS -Werror)
endif()
if(VSS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# vss_add_library(<name> SOURCES ... [DEPENDS ...])
function(vss_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VSS_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# vss_add_test(<name> SOURCES ... DEPENDS ... [LABELS ...] [TIMEOUT s])
function(vss_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VSS_WARNINGS})
  target_link_libraries(${name} PRIVATE vss_testsupport ${ARG_DEPENDS})
  add_dependencies(${name} vss_resources)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts/truetype/dejavu")
endfunction()
