# Each module folder is one library whose public include root holds only the
# modules it may see, so "#include "ui/..."" from the engine fails to compile.
set(TANDEMARK_WARNINGS -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC reports memcpy overlaps inside std::string at -O2 and above that
  # cannot happen (GCC bug 105329); the sanitizer build catches real ones.
  list(APPEND TANDEMARK_WARNINGS -Wno-restrict)
endif()
if(TANDEMARK_WERROR)
  list(APPEND TANDEMARK_WARNINGS -Werror)
endif()

function(tandemark_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  set(include_root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${include_root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${name} ${include_root}/${name} SYMBOLIC)
  if(NOT ARG_SOURCES)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_root})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${include_root})
  target_compile_options(${name} PRIVATE ${TANDEMARK_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()
