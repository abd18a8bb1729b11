/*
 * Turns image files and prompts into text with a llama.cpp model that stays loaded between calls.
 * Open picks a device by free memory, then builds the model, its context, a thread pool and the
 * projector, each resting on an earlier one. Describe takes the engine's mutex and calls describe,
 * which tokenizes images and prompt, evaluates them and lets generate write the reply from the
 * position reached. Calls share the context's memory, so describe clears it before evaluation and
 * again on the way out. Close takes the same mutex and so waits for a running description.
 */
#include "caption/engine/engine.hpp"

#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace engine {

namespace {

// cause is the last error the libraries logged, or a plain reason.
std::string cause(std::string_view fallback) {
  std::string logged = takeLibraryError();
  return logged.empty() ? std::string(fallback) : logged;
}

Device cpuDevice() { return Device{"CPU", "CPU", "CPU", 0, 0}; }

}  // namespace

std::string Device::String() const {
  if (Kind == "CPU") return "CPU";
  return fmt::format("{} · {} ({})", Kind, Name, Backend);
}

uint64_t fileSize(const std::filesystem::path& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  // On failure file_size returns the largest value of its type, which would wrap the sum in Open,
  // so the error code decides.
  return ec ? 0 : static_cast<uint64_t>(n);
}

Device pickDevice(uint64_t need, std::string_view preferred, const std::vector<deviceInfo>& devices) {
  auto level = [](std::string_view kind) { return kind == "GPU" ? 2 : kind == "Integrated GPU" ? 1 : 0; };
  std::string wanted = base::ToLower(preferred);
  Device best = cpuDevice();
  for (const auto& d : devices) {
    std::string kind;
    if (d.type == GGML_BACKEND_DEVICE_TYPE_GPU) {
      kind = "GPU";
    } else if (d.type == GGML_BACKEND_DEVICE_TYPE_IGPU) {
      kind = "Integrated GPU";
    } else {
      continue;
    }
    // Room is checked before the preferred name, so a named device that is too full is passed
    // over. With 3 GiB of model, 1 GiB of projector and 1 GiB of headroom, need is 5 GiB and a
    // device with 4 GiB free is skipped.
    if (d.freeMemory < need) continue;
    Device candidate{kind, d.name, d.backend, d.freeMemory, d.totalMemory};
    // A match ends the search at once, so an integrated GPU can win over a discrete one. The empty
    // wish is ruled out first because find locates an empty string in every name.
    if (!wanted.empty() && base::ToLower(d.name).find(wanted) != std::string::npos) return candidate;
    // The kind outweighs memory: a discrete GPU with 8 GiB free replaces an integrated one with 16
    // GiB. Within a kind 12 GiB replaces 8 GiB, and a tie keeps the device listed earlier.
    if (level(kind) > level(best.Kind) || (level(kind) == level(best.Kind) && d.freeMemory > best.FreeMemory)) {
      best = std::move(candidate);
    }
  }
  return best;
}

std::vector<deviceInfo> listDevices(const llamaAPI& api) {
  std::vector<deviceInfo> out;
  size_t n = api.ggml_backend_dev_count();
  for (size_t i = 0; i < n; ++i) {
    ggml_backend_dev_t dev = api.ggml_backend_dev_get(i);
    deviceInfo d;
    d.type = api.ggml_backend_dev_type(dev);
    size_t freeMemory = 0, totalMemory = 0;
    api.ggml_backend_dev_memory(dev, &freeMemory, &totalMemory);
    d.freeMemory = freeMemory;
    d.totalMemory = totalMemory;
    if (const char* desc = api.ggml_backend_dev_description(dev)) d.name = desc;
    if (const char* reg = api.ggml_backend_reg_name(api.ggml_backend_dev_backend_reg(dev))) d.backend = reg;
    out.push_back(std::move(d));
  }
  return out;
}

// The number of markers has to equal the number of bitmaps given to mtmd_tokenize, which pairs
// them in order. The text ends with an opened model turn, so the next token generated starts the
// reply.
std::string gemmaPrompt(std::string_view systemPrompt, std::string_view userPrompt, size_t frames,
                        std::string_view marker) {
  std::string out;
  if (!systemPrompt.empty()) {
    out += "<|turn>system\n";
    out += systemPrompt;
    out += "<turn|>\n";
  }
  out += "<|turn>user\n";
  for (size_t i = 0; i < frames; ++i) {
    out += marker;
    out += '\n';
  }
  out += userPrompt;
  out += "<turn|>\n<|turn>model\n";
  return out;
}

base::Result<std::unique_ptr<Engine>> Open(const std::filesystem::path& libDir, const std::filesystem::path& model,
                                           const std::filesystem::path& projector, bool cpuOnly,
                                           std::string_view preferred, int contextSize, int imageTokens) {
  auto loaded = loadLlama(libDir);
  if (!loaded) return base::Fail(loaded.error());
  const llamaAPI& api = **loaded;

  uint64_t need = fileSize(model) + fileSize(projector) + kDeviceHeadroom;
  Device device = cpuOnly ? cpuDevice() : pickDevice(need, preferred, listDevices(api));
  bool cpu = device.Kind == "CPU";

  llama_model_params modelParams = api.llama_model_default_params();
  if (cpu) {
    modelParams.n_gpu_layers = 0;
    modelParams.devices = nullptr;
  } else {
    modelParams.n_gpu_layers = kGPULayers;
  }
  mtmd_context_params projectorParams = api.mtmd_context_params_default();
  projectorParams.use_gpu = !cpu;
  projectorParams.image_max_tokens = imageTokens > 0 ? imageTokens : kImageTokens;
  llama_context_params contextParams = api.llama_context_default_params();
  contextParams.n_ctx = static_cast<uint32_t>(contextSize > 0 ? contextSize : kContextSize);
  contextParams.n_batch = kBatchSize;

  // The engine exists before anything is loaded, so each early return below frees what was made so
  // far through its destructor. The private constructor rules out make_unique.
  std::unique_ptr<Engine> e(new Engine());
  e->api_ = &api;
  e->device_ = std::move(device);
  // Drops an error left from earlier work, so that cause names one logged since.
  takeLibraryError();
  try {
    e->model_ = api.llama_model_load_from_file(model.c_str(), modelParams);
    if (e->model_ == nullptr) return base::Failf("unable to load model: {}", cause("the file could not be read"));
    e->context_ = api.llama_init_from_model(e->model_, contextParams);
    if (e->context_ == nullptr) {
      return base::Failf("unable to initialize model context: {}", cause("not enough memory"));
    }
    e->attachThreads(contextParams.n_threads);
    e->projector_ = api.mtmd_init_from_file(projector.c_str(), e->model_, projectorParams);
    if (e->projector_ == nullptr) {
      return base::Failf("unable to initialize projector context: {}", cause("the file could not be read"));
    }
  } catch (const std::exception& ex) {
    // The engine's destructor frees whatever was made.
    return base::Failf("unable to load model: {}", ex.what());
  }
  return e;
}

Engine::~Engine() { Close(); }

// attachThreads gives the context a pool of CPU threads of its own that
// lives as long as the engine, as llama.cpp's own tools do; without one
// every decoded token starts and ends its threads anew.
void Engine::attachThreads(int n) {
  ggml_backend_dev_t cpu = api_->ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
  if (cpu == nullptr) return;
  ggml_backend_reg_t reg = api_->ggml_backend_dev_backend_reg(cpu);
  auto make = reinterpret_cast<decltype(&ggml_threadpool_new)>(
      api_->ggml_backend_reg_get_proc_address(reg, "ggml_threadpool_new"));
  freeThreads_ = reinterpret_cast<decltype(&ggml_threadpool_free)>(
      api_->ggml_backend_reg_get_proc_address(reg, "ggml_threadpool_free"));
  // If either function is absent the engine runs without its own pool; one that could not be freed
  // is never made.
  if (make == nullptr || freeThreads_ == nullptr) return;
  ggml_threadpool_params params = api_->ggml_threadpool_params_default(n);
  threads_ = make(&params);
  // With a null batch pool llama.cpp uses this one for prompt batches as well as for single
  // tokens.
  if (threads_ != nullptr) api_->llama_attach_threadpool(context_, threads_, nullptr);
}

void Engine::Close() {
  std::lock_guard lock(mu);
  // The projector and the context go before the model they were built on, and the pool goes after
  // the context that points to it.
  if (projector_ != nullptr) api_->mtmd_free(projector_);
  if (context_ != nullptr) api_->llama_free(context_);
  if (model_ != nullptr) api_->llama_model_free(model_);
  if (threads_ != nullptr) freeThreads_(threads_);
  threads_ = nullptr;
  projector_ = nullptr;
  context_ = nullptr;
  model_ = nullptr;
}

base::Result<std::string> Engine::Describe(const base::Context& ctx, const std::vector<std::filesystem::path>& frames,
                                           std::string_view systemPrompt, uint64_t seed, float temperature,
                                           float minP, std::string_view userPrompt, std::string_view grammar,
                                           const PhaseFunc& phase) {
  // generate relies on this lock and must not call pieceOf, which would lock the same
  // non-recursive mutex again.
  std::lock_guard lock(mu);
  if (model_ == nullptr) return base::Failf("caption engine is closed");
  try {
    return describe(ctx, frames, systemPrompt, seed, temperature, minP, userPrompt, grammar, phase);
  } catch (const std::exception& ex) {
    // llama.cpp throws, for one, when its grammar is handed a token it
    // refuses; that ends this description, not the worker.
    api_->llama_memory_clear(api_->llama_get_memory(context_), true);
    return base::Failf("unable to write the reply: {}", ex.what());
  }
}

base::Result<std::string> Engine::describe(const base::Context& ctx, const std::vector<std::filesystem::path>& frames,
                                           std::string_view systemPrompt, uint64_t seed, float temperature,
                                           float minP, std::string_view userPrompt, std::string_view grammar,
                                           const PhaseFunc& phase) {
  const llamaAPI& api = *api_;
  // Everything made here is freed on every way out.
  std::vector<mtmd_bitmap*> bitmaps;
  mtmd_input_chunks* chunks = nullptr;
  llama_sampler* sampler = nullptr;
  llama_memory_t memory = api.llama_get_memory(context_);
  // It holds references to the pointers, so it sees those assigned after this point. It also runs
  // when a library call throws, before Describe catches the exception.
  struct cleanup {
    const llamaAPI& api;
    std::vector<mtmd_bitmap*>& bitmaps;
    mtmd_input_chunks*& chunks;
    llama_sampler*& sampler;
    llama_memory_t memory;
    ~cleanup() {
      if (sampler != nullptr) api.llama_sampler_free(sampler);
      api.llama_memory_clear(memory, true);
      if (chunks != nullptr) api.mtmd_input_chunks_free(chunks);
      for (mtmd_bitmap* b : bitmaps) api.mtmd_bitmap_free(b);
    }
  } done{api, bitmaps, chunks, sampler, memory};

  for (const auto& frame : frames) {
    mtmd_helper_bitmap_wrapper w =
        api.mtmd_helper_bitmap_init_from_file(projector_, frame.c_str(), false, api.mtmd_helper_init_opt_default());
    if (w.video_ctx != nullptr) api.mtmd_helper_video_free(w.video_ctx);
    if (w.bitmap == nullptr) return base::Failf("could not read frame {}", frame.string());
    bitmaps.push_back(w.bitmap);
  }

  chunks = api.mtmd_input_chunks_init();
  std::string prompt = gemmaPrompt(systemPrompt, userPrompt, frames.size(), api.mtmd_default_marker());
  // The two flags add the model's special tokens and parse those written in the prompt; without
  // the second the turn marks would be read as plain text. The struct points into prompt, which
  // must outlive the call.
  mtmd_input_text text{prompt.c_str(), prompt.size(), true, true};
  std::vector<const mtmd_bitmap*> inputs(bitmaps.begin(), bitmaps.end());
  if (int32_t rc = api.mtmd_tokenize(projector_, chunks, &text, inputs.data(), inputs.size()); rc != 0) {
    return base::Failf("unable to tokenize the prompt: {}", rc);
  }
  size_t tokens = 0;
  for (size_t i = 0, n = api.mtmd_input_chunks_size(chunks); i < n; ++i) {
    tokens += api.mtmd_input_chunk_get_n_tokens(api.mtmd_input_chunks_get(chunks, i));
  }
  auto contextSize = static_cast<int64_t>(api.llama_n_ctx(context_));
  // Room for the whole reply is reserved before the costly image pass: with a context of 8192 and
  // 512 reply tokens, a prompt of 7680 tokens passes and one of 7681 fails.
  if (contextSize < static_cast<int64_t>(tokens) + kReplyTokens) {
    return base::Failf("{} frames need {} tokens; the model's context holds {}", frames.size(), tokens,
                       contextSize - kReplyTokens);
  }

  // Evaluation starts at position 0, so entries left by an earlier reply would mix with the new
  // prompt.
  api.llama_memory_clear(memory, true);
  if (auto err = ctx.Err()) return base::Fail(*err);
  if (phase) phase("Looking");

  llama_pos past = 0;
  // The true asks for the logits of the last prompt token, which generate reads first, and past
  // receives the position where the reply begins.
  if (api.mtmd_helper_eval_chunks(projector_, context_, chunks, 0, 0, static_cast<int32_t>(api.llama_n_batch(context_)),
                                  true, &past) != 0) {
    return base::Failf("unable to evaluate the frames");
  }
  if (auto err = ctx.Err()) return base::Fail(*err);
  if (phase) phase("Writing");

  if (!grammar.empty()) {
    // A string_view need not end in a null byte, so the rules are copied to be passed as a C
    // string.
    std::string rules(grammar);
    sampler = api.llama_sampler_init_grammar(api.llama_model_get_vocab(model_), rules.c_str(), "root");
    if (sampler == nullptr) return base::Failf("invalid reply grammar");
  }
  return generate(ctx, sampler, past, kReplyTokens, seed, temperature, minP);
}

}  // namespace engine
