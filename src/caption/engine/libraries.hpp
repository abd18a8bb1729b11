// The llama.cpp functions the engine calls, resolved at run time from the
// libraries in the captioning "llama" folder. The engine compiles against the
// headers of the pinned llama.cpp source and links none of its libraries.
#pragma once

#include <filesystem>

#include <ggml-backend.h>
#include <ggml-cpu.h>
#include <llama.h>
#include <mtmd-helper.h>
#include <mtmd.h>

#include "base/error.hpp"

namespace engine {

struct llamaAPI {
#define FQ_LLAMA_FUNCTIONS(X)              \
  X(llama_log_set)                         \
  X(llama_backend_init)                    \
  X(llama_model_default_params)            \
  X(llama_context_default_params)          \
  X(llama_model_load_from_file)            \
  X(llama_init_from_model)                 \
  X(llama_model_free)                      \
  X(llama_free)                            \
  X(llama_attach_threadpool)               \
  X(llama_n_ctx)                           \
  X(llama_n_batch)                         \
  X(llama_get_memory)                      \
  X(llama_memory_clear)                    \
  X(llama_model_get_vocab)                 \
  X(llama_vocab_n_tokens)                  \
  X(llama_vocab_is_eog)                    \
  X(llama_token_to_piece)                  \
  X(llama_get_logits_ith)                  \
  X(llama_batch_get_one)                   \
  X(llama_decode)                          \
  X(llama_sampler_init_grammar)            \
  X(llama_sampler_apply)                   \
  X(llama_sampler_accept)                  \
  X(llama_sampler_free)                    \
  X(mtmd_helper_log_set)                   \
  X(mtmd_context_params_default)           \
  X(mtmd_init_from_file)                   \
  X(mtmd_free)                             \
  X(mtmd_default_marker)                   \
  X(mtmd_helper_init_opt_default)          \
  X(mtmd_helper_bitmap_init_from_file)     \
  X(mtmd_helper_video_free)                \
  X(mtmd_bitmap_free)                      \
  X(mtmd_input_chunks_init)                \
  X(mtmd_input_chunks_size)                \
  X(mtmd_input_chunks_get)                 \
  X(mtmd_input_chunks_free)                \
  X(mtmd_input_chunk_get_n_tokens)         \
  X(mtmd_tokenize)                         \
  X(mtmd_helper_eval_chunks)               \
  X(ggml_backend_load_all_from_path)       \
  X(ggml_backend_dev_count)                \
  X(ggml_backend_dev_get)                  \
  X(ggml_backend_dev_type)                 \
  X(ggml_backend_dev_memory)               \
  X(ggml_backend_dev_description)          \
  X(ggml_backend_dev_backend_reg)          \
  X(ggml_backend_reg_name)                 \
  X(ggml_backend_dev_by_type)              \
  X(ggml_backend_reg_get_proc_address)     \
  X(ggml_threadpool_params_default)
#define FQ_LLAMA_POINTER(name) decltype(&::name) name = nullptr;
  FQ_LLAMA_FUNCTIONS(FQ_LLAMA_POINTER)
#undef FQ_LLAMA_POINTER
};

// loadLlama loads the libraries from the folder and registers the device
// backends beside them, once per process; every later call gives the
// outcome of the first. The error reads "could not load llama.cpp: …".
base::Result<const llamaAPI*> loadLlama(const std::filesystem::path& folder);

// takeLibraryError gives the last error message the libraries logged since
// the previous call, or nothing.
std::string takeLibraryError();

// libraryFile is the platform's file name of a library ("llama" gives
// "libllama.so").
std::string libraryFile(std::string_view name);

}  // namespace engine
