# Shared build settings: warnings, sanitizers, the output folder and test helpers.

add_compile_options(-Wall -Wextra)
# GCC 12 reports a false -Wrestrict inside std::string's operator+ at -O3 (GCC bug 105329), in
# code that only concatenates strings; the warning is off for that compiler only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

if(OVR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Everything the editor needs at run time lands in one folder: the program, the kernel library,
# the interpreter programs and the manual lie side by side, as they do after installation.
set(OVR_OUT_DIR "${CMAKE_BINARY_DIR}/out" CACHE INTERNAL "Folder of the runnable program")
file(MAKE_DIRECTORY "${OVR_OUT_DIR}")

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
find_package(Qt6 COMPONENTS Core Gui Widgets PrintSupport Test QUIET)
find_path(QSCINTILLA_INCLUDE_DIR Qsci/qsciscintilla.h PATHS /usr/include/x86_64-linux-gnu/qt6 /usr/include/qt6)
find_library(QSCINTILLA_LIBRARY NAMES qscintilla2_qt6)
if(OVR_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Marks a program or library as part of the runnable product: it is built into OVR_OUT_DIR.
# Its libraries are looked for beside it and then in the system's folders. The build tree gets
# the installed search path as it is: a build path that install rewrites is padded with an empty
# entry, which would make the loader look in the working folder first.
function(ovr_product target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${OVR_OUT_DIR}"
    LIBRARY_OUTPUT_DIRECTORY "${OVR_OUT_DIR}"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "\$ORIGIN")
endfunction()

# ovr_gtest(NAME name SOURCES ... [LIBS ...] [LABELS ...] [ENV ...] [TIMEOUT seconds]
#           [RESOURCE_LOCK name])
# A GoogleTest program registered with CTest as one test per test case; tests that hold the same
# resource lock never run at the same time.
function(ovr_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    OVR_OUT_DIR="${OVR_OUT_DIR}"
    OVR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    OVR_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${T_ENV}" ${lock})
endfunction()

include(GoogleTest)
