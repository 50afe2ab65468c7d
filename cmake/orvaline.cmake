# Shared build rules: warnings, sanitizers and the one-library-per-folder helper.

set(ORV_WARNINGS -Wall -Wextra)
if(ORV_WERROR)
  list(APPEND ORV_WARNINGS -Werror)
endif()

if(ORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(ORV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORV_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# A sanitizer's or fuzzer's report needs only files and lines: line tables build such a tree in about two
# thirds of the time, with objects a fifth the size of full debug information.
if(ORV_SANITIZE OR ORV_TSAN OR ORV_FUZZ)
  add_compile_options(-g1)
endif()

# The programs, tests and benchmarks link every library statically, each with its own copy of the debug
# sections: written compressed, a build tree takes a third of the disk.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,--compress-debug-sections=zlib" ORV_LINK_COMPRESSES_DEBUG)
if(ORV_LINK_COMPRESSES_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

find_package(Threads REQUIRED)

# Boost.Geometry (tests and benchmarks only) still includes headers Boost itself marks deprecated; their
# pragma notes would drown real diagnostics.
add_compile_definitions(BOOST_ALLOW_DEPRECATED_HEADERS)

# Compile and link jobs bounded by the memory free at configure time, so a parallel build cannot exhaust a
# shared machine: a test file with GoogleTest peaks near 0.5 GB in cc1plus, about twice that under the
# sanitizers. ORV_BUILD_JOBS overrides the figure.
set(ORV_BUILD_JOBS "" CACHE STRING "Parallel compile jobs (empty: from free memory and cores)")
if(ORV_BUILD_JOBS)
  set(orv_jobs ${ORV_BUILD_JOBS})
else()
  cmake_host_system_information(RESULT orv_free_mb QUERY AVAILABLE_PHYSICAL_MEMORY)
  cmake_host_system_information(RESULT orv_cores QUERY NUMBER_OF_LOGICAL_CORES)
  if(ORV_SANITIZE OR ORV_TSAN OR ORV_FUZZ)
    set(orv_job_mb 1200)
  else()
    set(orv_job_mb 700)
  endif()
  math(EXPR orv_jobs "${orv_free_mb} / ${orv_job_mb}")
  if(orv_jobs GREATER orv_cores)
    set(orv_jobs ${orv_cores})
  endif()
  if(orv_jobs LESS 1)
    set(orv_jobs 1)
  endif()
endif()
math(EXPR orv_link_jobs "(${orv_jobs} + 1) / 2")
set_property(GLOBAL PROPERTY JOB_POOLS orv_compile=${orv_jobs} orv_link=${orv_link_jobs})
set(CMAKE_JOB_POOL_COMPILE orv_compile)
set(CMAKE_JOB_POOL_LINK orv_link)

# Adds each listed folder that has a CMakeLists.txt of its own.
function(orv_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# orv_library(<target> [SOURCES files...] [DEPS libs...])
# One static library per source folder (every .cpp in the folder unless SOURCES names them). Public headers
# live in <folder>/include/<folder>/ and are included as "core/geometry/geometry_store.h"; headers beside the
# sources are private and included by bare name. Libraries reach each other only through the include folders
# of the targets they link, so an include of a library not linked, or of another library's private header,
# fails to compile. <target>_internal adds the private headers, for the library's own tests and benchmarks.
function(orv_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${target} STATIC ${srcs})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${ORV_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  add_library(${target}_internal INTERFACE)
  target_include_directories(${target}_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target}_internal INTERFACE ${target})
endfunction()

# orv_test(<name> SOURCES files... DEPS libs... [ENVIRONMENT VAR=value...])
# A GoogleTest program registered with CTest case by case; ENVIRONMENT is set for every case.
function(orv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS})
  target_compile_definitions(${name} PRIVATE ORV_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} orv_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  set(properties TIMEOUT 300)
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# orv_bench(<name> SOURCES files... DEPS libs...)
function(orv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} orv_test_support benchmark::benchmark)
endfunction()

# orv_fuzzer(<name> SOURCES files... DEPS libs...)
function(orv_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# orv_artwork_helper_beside(<target>)
# Puts tools/pdf_ai_import.py into a tools folder beside the program, where the PDF/AI import looks for it;
# part of the default build, after the program itself.
function(orv_artwork_helper_beside target)
  add_custom_target(${target}_artwork_helper ALL
                    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/tools
                    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/tools/pdf_ai_import.py
                            $<TARGET_FILE_DIR:${target}>/tools/pdf_ai_import.py
                    DEPENDS ${CMAKE_SOURCE_DIR}/tools/pdf_ai_import.py
                    VERBATIM)
  add_dependencies(${target}_artwork_helper ${target})
endfunction()

# orv_lisp_worker_beside(<target> <folder of target> [more files...])
# Copies orvaline_lisp_worker into the folder of a program that starts it, before the program is built, so
# that building the program alone brings the worker up to date; further outputs listed are made then too.
function(orv_lisp_worker_beside target folder)
  add_custom_command(OUTPUT ${folder}/orvaline_lisp_worker
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:orvaline_lisp_worker>
                             ${folder}/orvaline_lisp_worker
                     DEPENDS orvaline_lisp_worker
                     VERBATIM)
  add_custom_target(${target}_lisp_worker DEPENDS ${folder}/orvaline_lisp_worker ${ARGN})
  add_dependencies(${target} ${target}_lisp_worker)
endfunction()
