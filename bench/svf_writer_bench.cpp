// Write_SDR for the scans that make up nearly all of a large file: the 15-bit programming
// command, the 257-byte page read (2056 bits with TDI, TDO and MASK) and the 256-byte page load.
// The writer's stream is a sink that drops what it gets, so the figures are the formatting alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "io/io.h"
#include "svf/svf_file.h"
#include "writer/frame.h"

namespace vudezo {
namespace {

class DropBuf : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

class DropStream : public std::ostream {
 public:
  DropStream() : std::ostream(&buf_) {}

 private:
  DropBuf buf_;
};

// An Io whose output file is `sink`, or a dropping stream when `sink` is null.
Io Sinking(std::ostream& console, std::string* sink) {
  Io io;
  io.console = &console;
  io.now = [] { return std::time_t{0}; };
  io.createOutput = [sink](const std::string&) -> std::unique_ptr<OutputFile> {
    if (sink == nullptr) return std::make_unique<StreamOutput>(std::make_unique<DropStream>());
    struct Keep : std::ostringstream {
      explicit Keep(std::string* s) : target(s) {}
      ~Keep() override { *target = str(); }
      std::string* target;
    };
    return std::make_unique<StreamOutput>(std::make_unique<Keep>(sink));
  };
  return io;
}

struct Scan {
  uint32_t bits;
  std::vector<uint8_t> tdi, tdo, mask;
};

Scan Command() {
  return {15, {0x23, 0x80}, {}, {}};
}

// A page of 256 bytes and the byte the read register holds before the stream starts.
Scan PageRead() {
  Scan s{2056, std::vector<uint8_t>(257, 0xFF), std::vector<uint8_t>(257),
         std::vector<uint8_t>(257, 0xFF)};
  for (size_t i = 0; i < s.tdo.size(); ++i) s.tdo[i] = static_cast<uint8_t>(i * 37 + 11);
  s.mask.back() = 0x00;
  return s;
}

// A page of 256 bytes as page load writes it: TDI alone.
Scan PageLoad() {
  Scan s{2048, std::vector<uint8_t>(256), {}, {}};
  for (size_t i = 0; i < s.tdi.size(); ++i) s.tdi[i] = static_cast<uint8_t>(i * 37 + 11);
  return s;
}

// Creates the file through `io` and writes its opening, at level 0.
void Begin(SvfFile& svf, const Io& io) {
  svf.Set_Comment_Level(0);
  svf.Open(io.createOutput("bench.svf"));
  FileHeader header;
  header.banner = kBanner;
  svf.Begin(header);
}

void End(SvfFile& svf) {
  svf.End();
  svf.Commit();
}

// Through the Writer interface, as the sequences write.
void Write(Writer& svf, const Scan& s) {
  svf.Write_SDR(s.bits, s.tdi.data(), s.tdo.empty() ? nullptr : s.tdo.data(),
                s.mask.empty() ? nullptr : s.mask.data());
}

// Characters one statement of `s` takes in the file.
size_t StatementLength(const Scan& s) {
  std::ostringstream console;
  std::string body;
  Io io = Sinking(console, &body);
  {
    SvfFile svf;
    Begin(svf, io);
    End(svf);
  }
  const size_t frame = body.size();
  {
    SvfFile again;
    Begin(again, io);
    Write(again, s);
    End(again);
  }
  return body.size() - frame;
}

void BM_Write_SDR(benchmark::State& state, Scan s) {
  std::ostringstream console;
  Io io = Sinking(console, nullptr);
  SvfFile svf;
  Begin(svf, io);
  for (auto _ : state) Write(svf, s);
  End(svf);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * StatementLength(s)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK_CAPTURE(BM_Write_SDR, command_15_bits, Command());
BENCHMARK_CAPTURE(BM_Write_SDR, page_read_2056_bits, PageRead());
BENCHMARK_CAPTURE(BM_Write_SDR, page_load_2048_bits, PageLoad());

// The serial loop's pattern of one flash word: three loads with the word's address and data
// bytes, and the three fixed latch commands.
std::vector<PatternStep> SerialWord() {
  std::vector<PatternStep> steps;
  const uint8_t codes[6] = {0x03, 0x13, 0x17, 0x37, 0x77, 0x37};
  for (uint8_t i = 0; i < 6; ++i) {
    PatternStep s;
    s.kind = PatternStep::Kind::kSdr;
    s.bits = 15;
    s.field[0][0] = codes[i];
    if (i < 3) s.from[0][1] = static_cast<uint8_t>(1 + i);
    steps.push_back(s);
  }
  return steps;
}

void BM_Write_Pattern(benchmark::State& state) {
  std::ostringstream console;
  Io io = Sinking(console, nullptr);
  SvfFile svf;
  Begin(svf, io);
  const std::vector<PatternStep> steps = SerialWord();
  const auto id = svf.DefinePattern(steps.data(), steps.size());
  uint8_t args[8] = {};
  for (auto _ : state) {
    ++args[1];
    args[2] = static_cast<uint8_t>(args[1] * 7);
    args[3] = static_cast<uint8_t>(args[1] * 13);
    svf.WritePattern(id, args);
  }
  svf.End();
  // Six statements "SDR 15 TDI(xxxx);" and their line breaks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 6 * 18));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_Write_Pattern);

// The same words, a page of 64 per call.
void BM_Write_Pattern_Run(benchmark::State& state) {
  std::ostringstream console;
  Io io = Sinking(console, nullptr);
  SvfFile svf;
  Begin(svf, io);
  const std::vector<PatternStep> steps = SerialWord();
  const auto id = svf.DefinePattern(steps.data(), steps.size());
  constexpr size_t kWords = 64;
  uint8_t args[kWords][8] = {};
  for (size_t w = 0; w < kWords; ++w) {
    args[w][1] = static_cast<uint8_t>(w);
    args[w][2] = static_cast<uint8_t>(w * 7);
    args[w][3] = static_cast<uint8_t>(w * 13);
  }
  for (auto _ : state) svf.WritePatternRun(id, args[0], sizeof args[0], kWords);
  svf.End();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWords * 6 * 18));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWords));
}

BENCHMARK(BM_Write_Pattern_Run);

}  // namespace
}  // namespace vudezo
