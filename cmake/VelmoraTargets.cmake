# SPDX-License-Identifier: MIT
# How Velmora's targets are made: one library per source folder, each reachable only by the
# targets that link it, with the warnings of the compiler in use.

# Warnings per target, so that third-party code is left alone: GCC and Clang, or the MSVC
# style of cl and clang-cl.
function(velmora_set_warnings target)
  if(CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
    target_compile_options(${target} PRIVATE /W4 /permissive-)
    if(VELMORA_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
    if(VELMORA_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

if(CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
  # The window's texts and many tests are Chinese string literals in UTF-8 sources; cl reads
  # sources in the system's code page unless told. __cplusplus as the standard says.
  add_compile_options(/utf-8 /Zc:__cplusplus)
endif()

if(WIN32)
  # The wide API by default, so that no call reaches the ANSI code page by accident; and no
  # min/max macros over std::min and std::max.
  add_compile_definitions(UNICODE _UNICODE NOMINMAX)
endif()

if(VELMORA_SANITIZE)
  if(CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
    add_compile_options(/fsanitize=address)
  else()
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()

# velmora_module(NAME FOLDER folder [INTERFACE] [SOURCES file...] [DEPENDS target...]
#                [PRIVATE_DEPENDS target...])
# The library of one source folder. Its headers are included as "folder/name.h", and only by
# the targets that link it: it exposes an include folder of its own in the build tree, which
# holds nothing but a link named `folder` to the source folder. A file that includes a header
# of a folder its target does not link fails to build, so the folders' dependencies are the
# targets' dependencies (docs/structure.md). DEPENDS are public (the
# module's headers include theirs), PRIVATE_DEPENDS only its sources'.
function(velmora_module name)
  cmake_parse_arguments(ARG "INTERFACE" "FOLDER" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  set(link ${root}/${ARG_FOLDER})
  if(NOT IS_SYMLINK ${link})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${ARG_FOLDER} ${link} SYMBOLIC)
  endif()
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
    velmora_set_warnings(${name})
  endif()
endfunction()
