# The Windows build, cross-compiled with cmake/mingw-w64-x86_64.toolchain.cmake and run under
# Wine. For now it holds the parts that need neither POSIX nor Qt: the text engine, version
# extraction, the Win32 backends of the platform interfaces, and their tests. The chapter
# files, the listing, the window and velmora-batch wait for a file-system interface with a
# Win32 implementation.

find_package(Threads REQUIRED)

# Google Test from the sources Debian ships, built for the target like everything else.
set(VELMORA_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "Google Test sources (Debian: googletest)")

# The text engine, the code pages and version extraction.
add_library(velmora_core STATIC
  removal/byte_search.cpp
  removal/text_transforms.cpp
  removal/chapter_cleaner.cpp
  update/page_text.cpp
  update/page_fetch.cpp
  update/version_extraction.cpp
  backends/win32/code_page_win32.cpp)
target_include_directories(velmora_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(velmora_core PUBLIC Threads::Threads)
velmora_set_warnings(velmora_core)

# HTTP over WinHTTP.
add_library(velmora_http STATIC backends/win32/winhttp_client.cpp)
target_link_libraries(velmora_http PUBLIC velmora_core winhttp shlwapi)
velmora_set_warnings(velmora_http)

if(VELMORA_BUILD_TESTS)
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELMORA_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

  add_library(velmora_test_support STATIC tests/support/http_server.cpp)
  target_include_directories(velmora_test_support PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(velmora_test_support PUBLIC GTest::gtest GTest::gmock ws2_32)
  velmora_set_warnings(velmora_test_support)

  # Each test runs through CMAKE_CROSSCOMPILING_EMULATOR (Wine), as on Linux with no display.
  function(add_velmora_windows_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE velmora_test_support GTest::gtest_main velmora_core ${ARG_LIBS})
    velmora_set_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endfunction()

  add_velmora_windows_test(text_transforms_test SOURCES tests/removal/text_transforms_test.cpp)
  add_velmora_windows_test(byte_search_test SOURCES tests/removal/byte_search_test.cpp)
  add_velmora_windows_test(chapter_cleaner_test SOURCES tests/removal/chapter_cleaner_test.cpp)
  add_velmora_windows_test(version_extraction_test SOURCES tests/update/version_extraction_test.cpp)
  add_velmora_windows_test(page_text_test SOURCES tests/update/page_text_test.cpp)
  add_velmora_windows_test(code_page_table_test SOURCES tests/platform/code_page_table_test.cpp)
  add_velmora_windows_test(http_client_test SOURCES tests/platform/http_client_test.cpp LIBS velmora_http)
endif()
