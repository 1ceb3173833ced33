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

if(VELMORA_SANITIZE_THREAD)
  if(VELMORA_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer: build them apart")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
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
  set_target_properties(${name} PROPERTIES VELMORA_FOLDER ${ARG_FOLDER})
endfunction()

# Every target defined under `dir` and its subfolders.
function(velmora_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    velmora_targets_under(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# velmora_write_link_graph(file): one line per target of the build, "name<TAB>folder<TAB>links"
# (links separated by ";", as the target's properties hold them), which
# scripts/include-graph.py --links reads to check who links the window.
function(velmora_write_link_graph file)
  velmora_targets_under(${CMAKE_SOURCE_DIR} targets)
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(folder ${target} VELMORA_FOLDER)
    if(NOT folder)
      get_target_property(folder ${target} SOURCE_DIR)
      file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
    endif()
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${target} LINK_LIBRARIES)
      if(own)
        list(APPEND links ${own})
      endif()
    endif()
    get_target_property(public ${target} INTERFACE_LINK_LIBRARIES)
    if(public)
      list(APPEND links ${public})
    endif()
    list(REMOVE_DUPLICATES links)
    string(APPEND lines "${target}\t${folder}\t${links}\n")
  endforeach()
  file(WRITE ${file} "${lines}")
endfunction()
