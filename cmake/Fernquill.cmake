# Warnings for our own code.
set(FQ_WARNINGS -Wall -Wextra)

# fq_package(<name> [DIR <folder under src>] [DEPS <targets>...])
# One library per package: every .cpp in src/<folder> (not below it). The
# target is fq_<name>; sources include headers as "<folder>/<file>.hpp".
function(fq_package name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${name})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${ARG_DIR}/*.cpp)
  if(sources)
    add_library(fq_${name} STATIC ${sources})
    target_include_directories(fq_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(fq_${name} PRIVATE ${FQ_WARNINGS})
    target_link_libraries(fq_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(fq_${name} INTERFACE)
    target_include_directories(fq_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(fq_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# fq_tests(<package> [DEPS <targets>...] [LABELS <labels>...] [PROPERTIES <name> <value>...] [SHARDS <n>]
#          [FOLDERS])
# One test program per package from tests/<package>/*_test.cpp (with
# FOLDERS, also from its folders one level down), each test
# case registered with CTest. Files named *_guitest.cpp form a second
# program labelled "gui" that runs under Xvfb, as n CTest tests that share
# its cases out (one when SHARDS is not given).
function(fq_tests pkg)
  cmake_parse_arguments(ARG "FOLDERS" "DIR;SHARDS" "DEPS;LABELS;PROPERTIES" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${pkg})
  endif()
  string(REPLACE "/" "_" id ${ARG_DIR})
  set(dirs ${PROJECT_SOURCE_DIR}/tests/${ARG_DIR})
  if(ARG_FOLDERS)
    list(APPEND dirs ${PROJECT_SOURCE_DIR}/tests/${ARG_DIR}/*)
  endif()
  list(TRANSFORM dirs APPEND /*_test.cpp OUTPUT_VARIABLE patterns)
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  file(GLOB helpers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${ARG_DIR}/*_helpers.cpp)
  if(sources)
    add_executable(test_${id} ${sources} ${helpers} ${PROJECT_SOURCE_DIR}/tests/support/environment.cpp)
    target_compile_options(test_${id} PRIVATE ${FQ_WARNINGS})
    target_include_directories(test_${id} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(test_${id} PRIVATE fq_testsupport ${ARG_DEPS} GTest::gtest_main GTest::gmock)
    # Lists inside test properties must keep their separators escaped, or
    # gtest_discover_tests splits them into separate properties.
    set(labels unit ${ARG_LABELS})
    string(REPLACE ";" "\\;" labels "${labels}")
    # The project's folders reach the tests as compile definitions of
    # fq_testsupport (see tests/support/testing.hpp).
    gtest_discover_tests(test_${id} PROPERTIES LABELS "${labels}" ${ARG_PROPERTIES} DISCOVERY_TIMEOUT 60)
  endif()
  list(TRANSFORM dirs APPEND /*_guitest.cpp OUTPUT_VARIABLE patterns)
  file(GLOB guisources CONFIGURE_DEPENDS ${patterns})
  if(guisources)
    add_executable(guitest_${id} ${guisources} ${helpers} ${PROJECT_SOURCE_DIR}/tests/support/environment.cpp)
    target_compile_options(guitest_${id} PRIVATE ${FQ_WARNINGS})
    target_include_directories(guitest_${id} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(guitest_${id} PRIVATE fq_testsupport ${ARG_DEPS} GTest::gtest_main GTest::gmock)
    # The real-window tests run one after another on a display of their
    # own; ARG_SHARDS programs share them out (gtest's sharding), each on
    # its own display, side by side.
    if(NOT ARG_SHARDS)
      set(ARG_SHARDS 1)
    endif()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      if(ARG_SHARDS EQUAL 1)
        set(name guitest_${id})
      else()
        math(EXPR n "${shard} + 1")
        set(name guitest_${id}_${n})
      endif()
      add_test(NAME ${name}
        COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-display 1600x1000x24 $<TARGET_FILE:guitest_${id}>)
      set_tests_properties(${name} PROPERTIES LABELS "gui;${ARG_LABELS}"
        ENVIRONMENT "FQ_SOURCE_DIR=${PROJECT_SOURCE_DIR};FQ_BINARY_DIR=${PROJECT_BINARY_DIR};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  endif()
endfunction()

# Files the program reads at run time live in the folder "resources" beside
# the executable (ui::Application::ResourcesDir finds it).
# fq_resources(<name> [DEST <subfolder>] FILES <files>...) copies files there
# at build time.
set(FQ_RESOURCES_DIR ${PROJECT_BINARY_DIR}/src/app/resources)
function(fq_resources name)
  cmake_parse_arguments(ARG "" "DEST" "FILES" ${ARGN})
  set(dest ${FQ_RESOURCES_DIR})
  if(ARG_DEST)
    set(dest ${FQ_RESOURCES_DIR}/${ARG_DEST})
  endif()
  set(outputs)
  foreach(file ${ARG_FILES})
    get_filename_component(fname ${file} NAME)
    add_custom_command(OUTPUT ${dest}/${fname}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dest}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${dest}/${fname}
      DEPENDS ${file} VERBATIM)
    list(APPEND outputs ${dest}/${fname})
  endforeach()
  add_custom_target(resources_${name} ALL DEPENDS ${outputs})
endfunction()

# fq_embed(<target> <file> <symbol>)
# Links the bytes of file into target. C++ code reaches them through
#   extern "C" const unsigned char <symbol>[];
#   extern "C" const unsigned long <symbol>_size;
function(fq_embed target file symbol)
  set(out ${PROJECT_BINARY_DIR}/generated/embed/${symbol}.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT "// Generated: the bytes of ${file}.
__asm__(\".section .rodata\\n.global ${symbol}\\n.balign 16\\n${symbol}:\\n.incbin \\\"${file}\\\"\\n${symbol}_end:\\n.byte 0\\n.previous\\n\");
extern \"C\" const unsigned char ${symbol}[];
extern \"C\" const unsigned char ${symbol}_end[];
extern \"C\" const unsigned long ${symbol}_size;
const unsigned long ${symbol}_size = static_cast<unsigned long>(${symbol}_end - ${symbol});
" @ONLY)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${out})
endfunction()
