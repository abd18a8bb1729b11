// The line protocol between the application and the caption worker: one
// JSON object and a line feed per message, requests on the worker's standard
// input and events on its standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "caption/suggestion.hpp"

namespace caption {

// Hints are what the model is told about a clip.
struct Hints {
  std::string Country{};                    // "country": the shooting country's display label
  double FPS = 0;                           // "fps": the clip's frame rate
  std::vector<std::string> SeriesKeywords{};  // "seriesKeywords": keywords shared by the clip's series
  std::string Context{};                    // "context": what the filmmaker says about the clip

  bool Empty() const { return Country.empty() && FPS == 0 && SeriesKeywords.empty() && Context.empty(); }
};

// Request is one line from the application to the worker.
struct Request {
  std::string Op{};                 // "caption" or "cancel"
  int64_t ID = 0;                   // the job, 1 or more
  std::string Video{};              // the clip's video file
  std::vector<std::string> Frames{};  // JPEG frames already made; empty: the worker takes them
  caption::Hints Hints{};
  uint64_t Seed = 0;  // 0: greedy decoding
};

// Event is one line from the worker to the application.
struct Event {
  int64_t ID = 0;      // the job; 0 on the process-level events
  std::string Type{};    // "event": "ready", "device", "progress", "result" or "error"
  std::string Device{};  // the device that runs the model
  std::string Phase{};   // what the job is doing now
  int64_t Done = 0;    // finished steps of the phase
  int64_t Total = 0;   // steps of the phase
  std::optional<caption::Suggestion> Suggestion{};
  std::string Message{};  // the error text
};

// The JSON forms, keys in protocol order, empty fields left out.
base::ojson ToJSON(const Hints& h);
base::ojson ToJSON(const Request& r);
base::ojson ToJSON(const Event& e);
// Line is the compact JSON text of a message followed by a line feed.
std::string Line(const base::ojson& message);

// Reading one line; nothing when it is not the expected object. Keys are
// matched without regard to case and unknown ones are ignored; the seed is
// read as an exact 64-bit integer.
std::optional<Request> ParseRequest(std::string_view line);
std::optional<Event> ParseEvent(std::string_view line);

// The reading limits of both sides.
inline constexpr size_t kLineBuffer = 64 << 10;   // a reader's first buffer
inline constexpr size_t kMaxLine = 1 << 20;       // the longest line, 1 MiB

// lineReader reads the lines of a descriptor: a line ends at a line feed,
// a carriage return just before it is dropped, and a last line without a
// line feed still counts.
class lineReader {
 public:
  enum class status { line, end, tooLong, failed };
  explicit lineReader(int fd) : fd_(fd) { buf_.reserve(kLineBuffer); }
  // Next gives the next line, or why there is none: the end of the input,
  // a line longer than kMaxLine, or a read failure.
  status Next(std::string& line);

 private:
  int fd_;
  std::string buf_;
  size_t scanned_ = 0;
  bool eof_ = false;
};

}  // namespace caption
