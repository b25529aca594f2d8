// Fuzz target of the whole run: the input is split at NUL bytes into the arguments (one a
// line), the device file "devices.cfg", the HEX file "f.hex" and the HEX file "e.hex"; a part
// that is missing is a file that does not exist. Output names other than plain file names
// cannot be created, and "/dev/full" fails every write. A run must end with status 0 or 1,
// say something, and report a file as written only when all of it was: the SVF file, the
// XSVF file, the map, or any of them together.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "driver/run.h"
#include "fuzz/fuzz_io.h"
#include "io/messages.h"
#include "plan/outputs.h"

namespace {

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Chains of millions of instruction bits make statements of millions of digits, written in
// full, once per page in the page-load modes: large, slow and not a fault. They are left out.
// An XSVF file folds every device into every data scan, so there thousands of devices are
// as slow.
bool HugeChain(const std::string& arg, bool xsvf) {
  const long long n = std::strtoll(arg.c_str() + (arg.size() >= 4 ? 4 : arg.size()), nullptr, 10);
  if (arg.compare(0, 4, "-chi") == 0 || arg.compare(0, 4, "-cti") == 0) return n > (1 << 20);
  if (arg.compare(0, 4, "-chd") == 0 || arg.compare(0, 4, "-ctd") == 0) return xsvf && n > 256;
  return false;
}

// How a complete file ends: SVF text, or XSVF's XSTATE 0 and XCOMPLETE, with the comment
// "EOF" between them at level 2 and above.
bool EndsComplete(const vudezo::fuzz::Output& out) {
  if (out.binary) {
    return EndsWith(out.tail, std::string("\x12\x00\x00", 3)) ||
           EndsWith(out.tail, std::string("\x12\x00\x16"
                                          "EOF\x00\x00",
                                          8));
  }
  return EndsWith(out.tail, "STATE RESET;\n") ||
         EndsWith(out.tail, "STATE RESET;\n// =============== EOF\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    size_t nul = input.find('\0', at);
    parts.push_back(input.substr(at, nul == std::string::npos ? nul : nul - at));
    if (nul == std::string::npos) break;
    at = nul + 1;
  }

  std::vector<std::string> args{"vudezo"};
  for (size_t at = 0; at < parts[0].size();) {
    size_t eol = parts[0].find('\n', at);
    if (eol == std::string::npos) eol = parts[0].size();
    args.push_back(parts[0].substr(at, eol - at));
    at = eol + 1;
  }
  bool xsvf = false;
  for (const std::string& a : args) xsvf = xsvf || a.compare(0, 3, "-ox") == 0;
  std::set<std::string> maps;
  for (const std::string& a : args) {
    if (a.compare(0, 3, "-om") == 0) maps.insert(a.substr(3));
  }
  for (const std::string& a : args) {
    if (HugeChain(a, xsvf)) return 0;
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  vudezo::fuzz::FuzzIo f;
  const char* names[] = {nullptr, "devices.cfg", "f.hex", "e.hex"};
  for (size_t i = 1; i < parts.size() && i < 4; ++i) f.files[names[i]] = parts[i];

  const int status = vudezo::Run(static_cast<int>(args.size()), argv.data(), f.io);
  const std::string console = f.console.str();
  // For looking at one input by hand: FUZZ_VERBOSE=1 run_fuzz_replay <file>.
  if (std::getenv("FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "status %d\n%s\n", status, console.c_str());
    for (const auto& named : f.outputs) {
      std::fprintf(stderr, "%s: %zu bytes, ending:\n%s\n", named.first.c_str(),
                   named.second.written, named.second.tail.c_str());
    }
  }
  FUZZ_CHECK(status == 0 || status == 1);
  FUZZ_CHECK(!console.empty());
  FUZZ_CHECK(f.outputs.size() <= 3);
  // A ledger named with no output and no count shows its state and writes nothing.
  const bool ledgerState = console.find("\nThe ledger ") != std::string::npos;
  // --help lists every option and ends 0, writing nothing, once the options before it passed.
  const bool everyOption = std::find(args.begin(), args.end(), "--help") != args.end();
  if (status == 0) {
    FUZZ_CHECK(!f.outputs.empty() || ledgerState || everyOption);
    for (const auto& named : f.outputs) {
      FUZZ_CHECK(!named.second.fail);
      FUZZ_CHECK(named.second.committed);
      // A map is lines of text; the SVF and XSVF files end as their formats end.
      FUZZ_CHECK(maps.count(named.first) != 0 ? EndsWith(named.second.tail, "\n")
                                              : EndsComplete(named.second));
    }
    FUZZ_CHECK(EndsWith(console, "\n"));
  }
  bool failed = false;
  for (const auto& named : f.outputs) {
    failed = failed || named.second.fail;
    // A failed run leaves nothing that a player could take for a whole file.
    if (status != 0) FUZZ_CHECK(!named.second.committed);
    FUZZ_CHECK(!named.second.negativeNumber);
  }
  if (failed) FUZZ_CHECK(status == 1);
  // An XSVF file also fails when the chain is longer than its scans can hold.
  if (EndsWith(console, vudezo::msg::kSvfWriteError)) FUZZ_CHECK(failed);
  if (EndsWith(console, vudezo::msg::kXsvfWriteError)) FUZZ_CHECK(failed || xsvf);
  for (const vudezo::OutputRow& row : vudezo::kOutputTable) {
    if (!EndsWith(console, row.cannotCreate)) continue;
    for (const auto& named : f.outputs) FUZZ_CHECK(!named.second.committed);
  }
  return 0;
}
