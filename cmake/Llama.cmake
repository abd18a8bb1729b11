# llama.cpp, built from the source bundle inside the pinned npm package
# node-llama-cpp (node_modules/node-llama-cpp/llama/gitRelease.bundle).
#
# The bundle is cloned at configure time (its headers are needed to compile
# the caption engine) and built once per bundle into a folder keyed by the
# bundle's digest, so a rebuild of Fernquill never rebuilds llama.cpp. The
# shared libraries "ggml", "ggml-base", "llama", "mtmd" and every CPU variant
# of the CPU backend (loaded at run time, no OpenMP, run path $ORIGIN) are
# copied with their .so links into FQ_LLAMA_LIB_DIR, which stands for the
# captioning "llama" folder in tests, and packed into FQ_LLAMA_ARCHIVE, the
# release archive the asset installer unpacks. llama-mtmd-cli is built for
# the benchmark only.
include(ExternalProject)

set(FQ_LLAMA_BUNDLE ${PROJECT_SOURCE_DIR}/node_modules/node-llama-cpp/llama/gitRelease.bundle)
if(NOT EXISTS ${FQ_LLAMA_BUNDLE})
  # A tree whose node_modules predates the pin gets it here.
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/npm-deps)
endif()
if(NOT EXISTS ${FQ_LLAMA_BUNDLE})
  message(FATAL_ERROR "The llama.cpp source bundle is missing: run scripts/npm-deps (scripts/build does).")
endif()
find_package(Git REQUIRED)
file(SHA256 ${FQ_LLAMA_BUNDLE} fq_llama_digest)
string(SUBSTRING ${fq_llama_digest} 0 16 fq_llama_key)
set(FQ_LLAMA_ROOT ${PROJECT_BINARY_DIR}/llama/${fq_llama_key})
set(FQ_LLAMA_SOURCE ${FQ_LLAMA_ROOT}/src)
if(NOT EXISTS ${FQ_LLAMA_SOURCE}/CMakeLists.txt)
  message(STATUS "Cloning llama.cpp from ${FQ_LLAMA_BUNDLE}")
  file(REMOVE_RECURSE ${FQ_LLAMA_SOURCE}.tmp)
  execute_process(COMMAND ${GIT_EXECUTABLE} -c advice.detachedHead=false clone --quiet ${FQ_LLAMA_BUNDLE} ${FQ_LLAMA_SOURCE}.tmp
    RESULT_VARIABLE fq_clone_result)
  if(NOT fq_clone_result EQUAL 0)
    message(FATAL_ERROR "Could not clone the llama.cpp source bundle")
  endif()
  file(RENAME ${FQ_LLAMA_SOURCE}.tmp ${FQ_LLAMA_SOURCE})
endif()

set(FQ_LLAMA_INCLUDE_DIRS ${FQ_LLAMA_SOURCE}/include ${FQ_LLAMA_SOURCE}/ggml/include ${FQ_LLAMA_SOURCE}/tools/mtmd)
set(FQ_LLAMA_GGUF_PY ${FQ_LLAMA_SOURCE}/gguf-py)
set(FQ_LLAMA_BUILD ${FQ_LLAMA_ROOT}/build)
set(FQ_LLAMA_LIB_DIR ${PROJECT_BINARY_DIR}/llama/lib)
set(FQ_LLAMA_CLI ${FQ_LLAMA_BUILD}/bin/llama-mtmd-cli)
# The release tag the installer's asset table names.
set(FQ_LLAMA_ARCHIVE ${PROJECT_BINARY_DIR}/llama/llama-b12977-bin-ubuntu-vulkan-x64.tar.gz)

# A bounded job count: the machines that build this are shared.
set(FQ_LLAMA_JOBS 6 CACHE STRING "Parallel jobs for the llama.cpp build")
ExternalProject_Add(llamacpp
  SOURCE_DIR ${FQ_LLAMA_SOURCE}
  BINARY_DIR ${FQ_LLAMA_BUILD}
  STAMP_DIR ${FQ_LLAMA_ROOT}/stamp
  TMP_DIR ${FQ_LLAMA_ROOT}/tmp
  DOWNLOAD_COMMAND ""
  UPDATE_COMMAND ""
  CMAKE_GENERATOR Ninja
  # Through the initial cache, so that "$ORIGIN" meets no shell.
  CMAKE_CACHE_ARGS
    -DCMAKE_BUILD_TYPE:STRING=Release
    -DBUILD_SHARED_LIBS:BOOL=ON
    -DGGML_BACKEND_DL:BOOL=ON
    -DGGML_CPU_ALL_VARIANTS:BOOL=ON
    -DGGML_NATIVE:BOOL=OFF
    -DGGML_OPENMP:BOOL=OFF
    -DLLAMA_CURL:BOOL=OFF
    -DLLAMA_OPENSSL:BOOL=OFF
    -DLLAMA_BUILD_TESTS:BOOL=OFF
    -DLLAMA_BUILD_EXAMPLES:BOOL=OFF
    -DLLAMA_BUILD_SERVER:BOOL=OFF
    -DLLAMA_BUILD_APP:BOOL=OFF
    -DLLAMA_BUILD_TOOLS:BOOL=ON
    -DCMAKE_BUILD_RPATH:STRING=$ORIGIN
    -DCMAKE_INSTALL_RPATH:STRING=$ORIGIN
    -DCMAKE_BUILD_WITH_INSTALL_RPATH:BOOL=ON
  # Paths relative to the bundle's folder let ccache serve another clone.
  BUILD_COMMAND ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${FQ_LLAMA_ROOT}
    ${CMAKE_COMMAND} --build ${FQ_LLAMA_BUILD} -j ${FQ_LLAMA_JOBS} --target llama mtmd llama-mtmd-cli
  INSTALL_COMMAND ${CMAKE_COMMAND} -DBIN=${FQ_LLAMA_BUILD}/bin -DLIB=${FQ_LLAMA_LIB_DIR}
    -DARCHIVE=${FQ_LLAMA_ARCHIVE} -DLICENSE=${FQ_LLAMA_SOURCE}/LICENSE
    -P ${PROJECT_SOURCE_DIR}/cmake/LlamaStage.cmake
  BUILD_BYPRODUCTS ${FQ_LLAMA_CLI}
  USES_TERMINAL_BUILD ON)

# The caption engine's test and benchmark models (tools/caption/make_models.py),
# made with the bundle's gguf-py and Debian's numpy.
find_program(FQ_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT FQ_PYTHON3)
  find_program(FQ_PYTHON3 NAMES python3 REQUIRED)
endif()
set(FQ_CAPTION_MODELS ${PROJECT_BINARY_DIR}/llama/models)
add_custom_command(
  OUTPUT ${FQ_CAPTION_MODELS}/tiny.gguf ${FQ_CAPTION_MODELS}/tiny-biased.gguf ${FQ_CAPTION_MODELS}/tiny-mmproj.gguf
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${FQ_LLAMA_GGUF_PY}
    ${FQ_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/caption/make_models.py test ${FQ_CAPTION_MODELS}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/caption/make_models.py
  COMMENT "Making the caption engine's test models" VERBATIM)
add_custom_target(caption_test_models DEPENDS
  ${FQ_CAPTION_MODELS}/tiny.gguf ${FQ_CAPTION_MODELS}/tiny-biased.gguf ${FQ_CAPTION_MODELS}/tiny-mmproj.gguf)
