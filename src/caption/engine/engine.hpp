// The model engine of the caption worker: loads the llama.cpp libraries,
// chooses the device, loads the language model and its vision projector
// once, and turns frames and prompts into the model's reply.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "caption/engine/libraries.hpp"

namespace engine {

// Device is the device the model runs on.
struct Device {
  std::string Kind;          // "GPU", "Integrated GPU" or "CPU"
  std::string Name;          // as the device backend describes it; "CPU" for the CPU
  std::string Backend;       // the backend that offers it; "CPU" for the CPU
  uint64_t FreeMemory = 0;   // bytes free when it was chosen; 0 for the CPU
  uint64_t TotalMemory = 0;  // bytes in all; 0 for the CPU

  // String is "CPU" for the CPU, else "kind · name (backend)".
  std::string String() const;
};

// The fixed values of the engine.
inline constexpr uint64_t kDeviceHeadroom = 1ULL << 30;  // memory a device needs beyond the model files
inline constexpr int kGPULayers = 999;
inline constexpr int kImageTokens = 420;
inline constexpr int kContextSize = 8192;
inline constexpr int kBatchSize = 512;
inline constexpr int kReplyTokens = 512;  // kept free for the reply, and the most generated

// The phases Describe reports.
using PhaseFunc = std::function<void(std::string_view)>;

class Engine;

// Open loads the libraries from libDir (once per process) and the model and
// projector. A context size or image token limit of 0 or less means the
// default. preferred picks the first device whose description contains it.
base::Result<std::unique_ptr<Engine>> Open(const std::filesystem::path& libDir, const std::filesystem::path& model,
                                           const std::filesystem::path& projector, bool cpuOnly,
                                           std::string_view preferred, int contextSize, int imageTokens);

class Engine {
 public:
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Describe shows the model the frames (JPEG files) with the prompts and
  // returns its reply. Seed 0 with temperature 0 decodes greedily; an empty
  // grammar generates without one. phase (may be empty) hears "Looking" and
  // then "Writing".
  base::Result<std::string> Describe(const base::Context& ctx, const std::vector<std::filesystem::path>& frames,
                                     std::string_view systemPrompt, uint64_t seed, float temperature, float minP,
                                     std::string_view userPrompt, std::string_view grammar, const PhaseFunc& phase);
  // Close frees the model; Describe then fails. Closing twice is harmless.
  void Close();

  const Device& device() const { return device_; }

  // generate writes the reply token by token from the position after the
  // prompt (the caller holds mu).
  base::Result<std::string> generate(const base::Context& ctx, llama_sampler* grammar, llama_pos start,
                                     int maxTokens, uint64_t seed, float temperature, float minP);
  // pieceOf is a token's text as generation appends it.
  std::string pieceOf(llama_token token);

 private:
  friend base::Result<std::unique_ptr<Engine>> Open(const std::filesystem::path&, const std::filesystem::path&,
                                                    const std::filesystem::path&, bool, std::string_view, int, int);
  Engine() = default;
  void attachThreads(int n);
  base::Result<std::string> describe(const base::Context& ctx, const std::vector<std::filesystem::path>& frames,
                                     std::string_view systemPrompt, uint64_t seed, float temperature, float minP,
                                     std::string_view userPrompt, std::string_view grammar, const PhaseFunc& phase);

  std::mutex mu;
  const llamaAPI* api_ = nullptr;
  llama_model* model_ = nullptr;
  llama_context* context_ = nullptr;
  mtmd_context* projector_ = nullptr;
  // The CPU threads that decode, kept for the engine's life.
  ggml_threadpool* threads_ = nullptr;
  decltype(&ggml_threadpool_free) freeThreads_ = nullptr;
  Device device_;
};

// deviceInfo is one device as the device backends list it.
struct deviceInfo {
  enum ggml_backend_dev_type type = GGML_BACKEND_DEVICE_TYPE_CPU;
  std::string name;     // its description
  std::string backend;  // its backend's name
  uint64_t freeMemory = 0, totalMemory = 0;
};

// pickDevice chooses among the listed devices: the first with enough free
// memory whose name contains the preferred text (ignoring case), else a
// discrete GPU over an integrated one, the most free memory within a kind,
// and the CPU when no GPU has enough.
Device pickDevice(uint64_t need, std::string_view preferred, const std::vector<deviceInfo>& devices);
// listDevices lists the devices of the registered backends.
std::vector<deviceInfo> listDevices(const llamaAPI& api);

// gemmaPrompt is the chat prompt in the model's turn format with one media
// marker per frame.
std::string gemmaPrompt(std::string_view systemPrompt, std::string_view userPrompt, size_t frames,
                        std::string_view marker);

// fileSize is a file's size in bytes, 0 when it cannot be read.
uint64_t fileSize(const std::filesystem::path& path);

// pieceCache renders token pieces once per generation.
class pieceCache {
 public:
  pieceCache(const llamaAPI& api, const llama_vocab* vocab) : api_(api), vocab_(vocab), buffer_(128) {}
  const std::string& operator()(llama_token token);

 private:
  const llamaAPI& api_;
  const llama_vocab* vocab_;
  std::vector<char> buffer_;
  std::unordered_map<llama_token, std::string> cache_;
};

}  // namespace engine
