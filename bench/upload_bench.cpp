// The multipart upload against the stand-in running as its own program.
//
//   upload_vs_curl: UploadAs of a 250,000,000-byte file (four parts, all in
//     flight) against the same three portal requests made bare plus four
//     `curl --upload-file` of the same parts, cut beforehand, at once to
//     fresh links; medians of five runs each; goal at most 1.15
//   upload_peak_mib: growth of the peak resident memory while UploadAs
//     sends that file; goal at most 32 (one part held would be 64)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"
#include "bench_support.hpp"
#include "portal/session.hpp"
#include "portal/settings.hpp"
#include "portal/upload.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

namespace fs = std::filesystem;
using clock_ = std::chrono::steady_clock;

const int64_t kFileSize = benchsupport::sized<int64_t>(250'000'000, 1'000'000);
// The pause after a transfer, outside the timed spans; a quick run has none.
const auto kSettle = std::chrono::milliseconds(benchsupport::sized(3000, 0));

// Reads the process's peak resident memory in KiB. The label "VmHWM:" is six characters long; atol
// skips the blanks after it and stops at the unit. Gives 0 when the line can't be found.
long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Writing 5 here makes Linux lower the recorded peak to the present resident size. The temporary
// stream is flushed and closed at the end of the statement, so the next peakKiB sees the effect.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds(clock_::duration d) { return std::chrono::duration<double>(d).count(); }

// Sorts its own copy, so the caller's runs keep their order for the pairwise printout. Five values
// give the third, an even count the upper of the middle two; v must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// writeFile writes n bytes of a pattern that does not compress to nothing.
bool writeFile(const std::string& path, int64_t offset, int64_t n, const std::string& from = "") {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // With a source file, n bytes are copied from offset in pieces of up to 1 MiB; without one,
  // offset is ignored and noise is written.
  if (!from.empty()) {
    std::ifstream in(from, std::ios::binary);
    in.seekg(offset);
    std::vector<char> buf(1 << 20);
    while (n > 0 && in) {
      in.read(buf.data(), std::min<std::streamsize>(static_cast<std::streamsize>(buf.size()), n));
      out.write(buf.data(), in.gcount());
      n -= in.gcount();
    }
    return static_cast<bool>(out);
  }
  return benchsupport::writeNoise(out, n);
}

}  // namespace

int main() {
  std::string home = benchsupport::tempHome();
  if (home.empty()) return 1;
  standin::Process::Options opts;
  opts.executable = FQ_STANDIN_EXE;
  opts.stateDir = home + "/standin";
  auto started = standin::Process::Start(opts);
  if (!started) {
    std::fprintf(stderr, "upload: %s\n", started.error().Text().c_str());
    return 1;
  }
  auto& p = **started;
  portal::UseSettings({p.Origin(), p.Passphrase(), p.CAFile()});
  auto login = p.SignIn("demo");
  if (!login) return 1;
  portal::Credentials creds;
  creds.Token = login->token;
  creds.MemberID = login->memberID;
  for (const auto& k : login->cookies) {
    portal::StoredCookie c;
    c.Name = k.name;
    c.Value = k.value;
    c.Domain = "127.0.0.1";
    c.Path = k.path;
    c.Secure = k.secure;
    c.HTTPOnly = k.httpOnly;
    creds.Cookies.push_back(c);
  }
  auto client = portal::newAccountClient(creds);
  if (!client) return 1;
  portal::Session session;
  // The session and the bare requests share this one client, so both sides of the comparison use
  // the same sign-in.
  session.account = *client;
  const portal::accountClient& c = **client;
  base::Context ctx;

  std::string file = home + "/clip.mp4";
  if (!writeFile(file, 0, kFileSize)) return 1;
  // Rounds up, so that a remainder gets its own part: with 64 MiB parts, 250,000,000 bytes are
  // 3.73 parts and become 4, the last one 48,673,408 bytes long.
  int64_t parts = (kFileSize + portal::kPartSize - 1) / portal::kPartSize;
  std::vector<std::string> cut;
  for (int64_t i = 0; i < parts; i++) {
    std::string part = home + "/part-" + std::to_string(i + 1);
    if (!writeFile(part, i * portal::kPartSize, std::min(portal::kPartSize, kFileSize - i * portal::kPartSize), file)) {
      return 1;
    }
    cut.push_back(part);
  }

  // The upload first, while little else has been allocated.
  resetPeak();
  // Read straight after the reset, so the difference is the growth during the upload and leaves
  // out what set-up had used.
  long before = peakKiB();
  auto first = session.UploadAs(ctx, file, "bench-0.mp4");
  long after = peakKiB();
  if (!first) {
    std::fprintf(stderr, "upload: %s\n", first.error().Text().c_str());
    return 1;
  }
  std::printf("upload_peak_mib: %.1f\n", double(after - before) / 1024.0);
  std::fflush(stdout);
  std::this_thread::sleep_for(kSettle);

  std::vector<double> ours, bare;
  for (int run = 0; run < benchsupport::sized(5, 1); run++) {
    auto t0 = clock_::now();
    // Numbered from 1, since the memory run took bench-0.
    auto ok = session.UploadAs(ctx, file, "bench-" + std::to_string(run + 1) + ".mp4");
    auto t1 = clock_::now();
    if (!ok) {
      std::fprintf(stderr, "upload: %s\n", ok.error().Text().c_str());
      return 1;
    }
    ours.push_back(seconds(t1 - t0));
    // Let the stand-in join the file before the next transfer.
    std::this_thread::sleep_for(kSettle);

    // The same exchange made bare: the portal requests and four curls.
    auto t2 = clock_::now();
    auto startReply = c.postJSON(ctx, c.base() + "/upload-multi-part-initial",
                                 base::json{{"fileName", "bare-" + std::to_string(run) + ".mp4"}, {"fileSize", kFileSize}});
    if (!startReply) return 1;
    // The first reply's data identifies the upload, so both later requests send it back with
    // "parts" added: a count when asking for links, a list of tags when completing.
    base::json handle = (*startReply)["data"];
    base::json linksBody = handle;
    linksBody["parts"] = parts;
    auto links = c.postJSON(ctx, c.base() + "/presigned-urls", linksBody);
    if (!links) return 1;
    std::vector<std::unique_ptr<base::Child>> curls;
    std::vector<std::string> headerFiles;
    for (int64_t i = 0; i < parts; i++) {
      std::string headers = home + "/headers-" + std::to_string(i);
      headerFiles.push_back(headers);
      base::ProcessOptions po;
      po.argv = {"curl", "-s", "-o", "/dev/null", "-D", headers, "--cacert", p.CAFile(), "--upload-file",
                 cut[static_cast<size_t>(i)], (*links)["data"]["parts"][i]["signedUrl"].get<std::string>()};
      po.stdoutPipe = false;
      po.stderrPipe = false;
      auto child = base::Spawn(ctx, po);
      if (!child) {
        std::fprintf(stderr, "upload: curl: %s\n", child.error().Text().c_str());
        return 1;
      }
      // The children are kept and waited for only after the last has started; waiting here would
      // send the parts one after another.
      curls.push_back(std::move(*child));
    }
    base::json done = base::json::array();
    for (int64_t i = 0; i < parts; i++) {
      // Waiting in part order costs no time, as the slowest transfer decides the total. It also
      // means that a header file is read only once its curl has finished writing it.
      if (!curls[static_cast<size_t>(i)]->Wait().Success()) return 1;
      std::ifstream in(headerFiles[static_cast<size_t>(i)]);
      std::string line, etag;
      while (std::getline(in, line)) {
        // Both spellings of the header name are accepted. Five characters of label are cut, then
        // quotes, blanks and the carriage return that getline leaves: ETag: "abc" becomes abc.
        if (line.size() > 5 && (line.rfind("ETag:", 0) == 0 || line.rfind("etag:", 0) == 0)) {
          etag = line.substr(5);
          etag.erase(std::remove_if(etag.begin(), etag.end(), [](char ch) { return ch == '"' || ch == ' ' || ch == '\r'; }),
                     etag.end());
        }
      }
      // Part numbers count from 1, the loop from 0.
      done.push_back({{"ETag", etag}, {"PartNumber", i + 1}});
    }
    base::json completeBody = handle;
    completeBody["parts"] = done;
    auto completed = c.postJSON(ctx, c.base() + "/upload-multi-part-complete", completeBody);
    // The clock stops before the reply is checked, so the span covers three requests and the
    // curls, including their start and the reading of headers.
    auto t3 = clock_::now();
    // A reply without a "success" field counts as a failure.
    if (!completed || !completed->value("success", false)) {
      std::fprintf(stderr, "upload: the bare completion failed\n");
      return 1;
    }
    bare.push_back(seconds(t3 - t2));
    std::this_thread::sleep_for(kSettle);
  }
  for (size_t i = 0; i < ours.size(); i++) std::fprintf(stderr, "upload: %.2f s against %.2f s\n", ours[i], bare[i]);
  // Medians keep one slow run from deciding the figure: 2.30 s against 2.00 s prints 1.15, just
  // within the goal.
  std::printf("upload_vs_curl: %.2f\n", median(ours) / median(bare));
  std::fflush(stdout);
  fs::remove_all(home);
  return 0;
}
