// The batch of units: its checks in the plan, and its execution on worker threads, each unit an
// execution of the one plan whose outputs are finished and kept aside until every unit is.
#include "plan/batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "io/messages.h"
#include "io/output_file.h"
#include "io/platform.h"
#include "plan/execution.h"
#include "plan/ledger.h"
#include "plan/unit_names.h"
#include "writer/replay_cost.h"

namespace vudezo {

namespace {

std::vector<std::string> UnitNames(const Plan& plan, const Unit& unit) {
  std::vector<std::string> names;
  for (const PlannedOutput& output : plan.outputs) {
    names.push_back(UnitOutputName(output.name, unit, plan.units->NumberDigits()));
  }
  return names;
}

// The ledger may not be a file the run reads, nor the list, nor the console's stream. The
// units' files are held against it, and against each other, as each unit is made.
bool CheckLedgerPlace(const Io& io, const Plan& plan, std::ostream& con) {
  const UnitOptions& unit = plan.options.unit;
  if (unit.ledgerFile == nullptr) return true;
  std::vector<NamedFile> inputs = RunInputs(plan.options, io);
  if (unit.listFile != nullptr) inputs.push_back({msg::kListRole, unit.listFile});
  const std::vector<NamedFile> ledger = {{msg::kLedgerRole, unit.ledgerFile}};
  return !ReportFileClash(FindFileClash(io, ledger, inputs), con);
}

// Takes the ledger's lock and reads it into `plan.ledger`, with what the batch continues in
// `history`. False after printing why the batch is refused.
bool OpenLedger(const Io& io, Plan& plan, UnitHistory& history, std::ostream& con) {
  const UnitOptions& unit = plan.options.unit;
  if (unit.ledgerFile == nullptr) {
    if (unit.startAfterLedger) con << msg::kContinueWithoutLedger;
    return !unit.startAfterLedger;
  }
  // A ledger that is a file the run reads must not be taken for one.
  if (!CheckLedgerPlace(io, plan, con)) return false;
  auto ledger = std::make_shared<Ledger>();
  std::string message;
  if (!ledger->Open(io, unit.ledgerFile, true, message) ||
      !ledger->Continue(unit, history, message)) {
    con << message;
    return false;
  }
  plan.ledger = std::move(ledger);
  return true;
}

// Passes what a writer writes on to the output it stands for, hashing it on the way when the
// ledger needs the digest. Its commit only finishes that output, which then waits in the
// batch's hands to be put in place with all the others.
class UnitOutput final : public OutputFile {
 public:
  UnitOutput(std::unique_ptr<OutputFile> real, bool hashed, Sha256::Digest* digest,
             std::vector<std::unique_ptr<OutputFile>>* finished)
      : buf_(real->Stream().rdbuf(), hashed),
        stream_(&buf_),
        real_(std::move(real)),
        digest_(digest),
        finished_(finished) {}
  std::ostream& Stream() override { return stream_; }
  bool Commit() override {
    stream_.flush();
    if (stream_.fail() || !real_) return false;
    *digest_ = buf_.Finish();
    const bool ok = real_->Finish();
    error_ = real_->Error();
    finished_->push_back(std::move(real_));
    return ok;
  }
  int Error() const override { return real_ ? real_->Error() : error_; }

 private:
  class HashBuf : public std::streambuf {
   public:
    HashBuf(std::streambuf* to, bool hashed) : to_(to), hashed_(hashed) {}
    Sha256::Digest Finish() { return sha_.Finish(); }

   protected:
    int_type overflow(int_type c) override {
      if (c == traits_type::eof()) return traits_type::not_eof(c);
      const char ch = static_cast<char>(c);
      return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      if (hashed_) sha_.Update(reinterpret_cast<const uint8_t*>(s), static_cast<size_t>(n));
      return to_->sputn(s, n);
    }
    int sync() override { return to_->pubsync(); }

   private:
    std::streambuf* to_;
    bool hashed_;
    Sha256 sha_;
  };

  HashBuf buf_;
  std::ostream stream_;
  std::unique_ptr<OutputFile> real_;
  Sha256::Digest* digest_;
  std::vector<std::unique_ptr<OutputFile>>* finished_;
  int error_ = 0;
};

// What one unit left for the batch: its finished outputs and their digests, in the plan's order.
struct UnitResult {
  std::vector<std::unique_ptr<OutputFile>> files;
  std::vector<Sha256::Digest> digests;
};

// The quickest and the slowest replay of one output of the batch's units at the -r rate, ties
// to the lower unit, so that the lines do not depend on the threads' order.
struct ReplayRange {
  uint32_t quickest = UINT32_MAX, slowest = UINT32_MAX;
  ReplayCost quick, slow;
  void Add(uint32_t unit, const ReplayCost& cost, uint64_t khz) {
    const auto length = [khz](const ReplayCost& c) {
      return ReplayCycles(c, static_cast<int32_t>(khz)) * 1000 + c.waitMicroseconds * khz;
    };
    const uint64_t at = length(cost);
    if (quickest == UINT32_MAX || at < length(quick) || (at == length(quick) && unit < quickest)) {
      quickest = unit;
      quick = cost;
    }
    if (slowest == UINT32_MAX || at > length(slow) || (at == length(slow) && unit < slowest)) {
      slowest = unit;
      slow = cost;
    }
  }
};

// The -r lines of a batch: for each output a player replays, one line when every unit takes as
// long as the first, else the quickest unit's and the slowest unit's.
std::string BatchReplayLines(const Plan& plan, const std::vector<ReplayRange>& ranges) {
  const UnitBatch& batch = *plan.units;
  const int32_t khz = plan.options.replayKhz;
  const std::string units = Counted(batch.Count(), msg::kUnitNoun);
  std::string lines;
  for (size_t k = 0; k < ranges.size(); ++k) {
    const ReplayRange& r = ranges[k];
    if (r.quickest == UINT32_MAX) continue;
    const auto line = [&](uint32_t unit, const ReplayCost& cost) {
      return ReplayLine(UnitOutputName(plan.outputs[k].name, batch.At(unit), batch.NumberDigits()),
                        khz, cost);
    };
    if (batch.Count() == 1) {
      lines += line(r.quickest, r.quick) + "\n";
    } else if (r.quickest == r.slowest) {
      lines += Format(msg::kReplayEveryUnit, line(r.quickest, r.quick).c_str(), units.c_str());
    } else {
      lines += Format(msg::kReplayQuickest, line(r.quickest, r.quick).c_str(), units.c_str());
      lines += Format(msg::kReplaySlowest, line(r.slowest, r.slow).c_str(), units.c_str());
    }
  }
  return lines;
}

}  // namespace

bool PlanUnits(const Io& io, Plan& plan) {
  std::ostream& con = *io.console;
  const UnitOptions& unit = plan.options.unit;
  if (unit.memory == UnitMemory::kNone && !unit.anyGiven) return true;
  if (unit.memory == UnitMemory::kNone) {
    con << msg::kUnitNoField;
    return false;
  }
  UnitBatch batch;
  std::string message;
  // The ledger is read under its lock, which is held until the batch's files are in place.
  UnitHistory history;
  if (!OpenLedger(io, plan, history, con)) return false;
  if (!batch.Prepare(unit, io, message, plan.ledger ? &history : nullptr)) {
    con << message;
    return false;
  }
  std::vector<NamedFile> outputs;
  for (const PlannedOutput& output : plan.outputs)
    outputs.push_back({RowOf(output.kind).role, output.name});
  message = CheckUnitRun(unit, plan.device.flashSize, plan.device.eepromSize,
                         plan.options.operations, batch.Count(), outputs);
  if (!message.empty()) {
    con << message;
    return false;
  }
  // A field patched into an image must not hide what the image holds there. An image that could
  // not be read fails the execution where it is programmed, as in any run.
  if (FormOf(unit, plan.options.operations) == UnitForm::kWholeFile) {
    const bool flash = unit.memory == UnitMemory::kFlash;
    const PlannedImage& image = flash ? plan.flash : plan.eeprom;
    const int64_t over = image.result == LoadResult::kLoaded
                             ? FieldOverData(image.bytes, unit.address, unit.width)
                             : -1;
    if (over >= 0) {
      con << Format(msg::kUnitOverData, flash ? "FLASH" : "EEPROM", static_cast<unsigned>(over),
                    image.bytes[static_cast<size_t>(over)]);
      return false;
    }
  }
  plan.units = std::move(batch);
  if (!CheckLedgerPlace(io, plan, con)) return false;
  message = plan.ledger ? plan.ledger->CheckBatch(plan, io) : std::string();
  con << message;
  return message.empty();
}

int ExecuteBatch(const Plan& plan, const Io& io) {
  const UnitBatch& batch = *plan.units;
  const UnitOptions& options = plan.options.unit;
  const uint32_t count = batch.Count();
  const UnitForm form = FormOf(options, plan.options.operations);
  const bool ledger = options.ledgerFile != nullptr;
  std::vector<UnitResult> results(count);
  std::string firstConsole;
  std::atomic<uint32_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failureLock;
  // The failure the batch reports: a unit's names, or its console that ends with the failure.
  UnitNameCheck::Clash failure{count + 1, 0, {}};
  bool failedNamed = false;    // the message names the unit
  bool failedOpening = false;  // the unit's outputs could not be created
  const auto fail = [&](UnitNameCheck::Clash clash, bool named, bool opening) {
    std::lock_guard<std::mutex> lock(failureLock);
    failed = true;
    if (!clash.Before(failure)) return;
    failure = std::move(clash);
    failedNamed = named;
    failedOpening = opening;
  };
  UnitNameCheck names(plan, io);
  std::mutex notesLock;
  std::string notes;
  if (ledger && io.clearLeftovers) notes = io.clearLeftovers(options.ledgerFile);
  std::mutex replayLock;
  std::vector<ReplayRange> replays(plan.outputs.size());
  const auto khz = static_cast<uint64_t>(plan.options.replayKhz);

  const auto work = [&] {
    for (uint32_t i; !failed && (i = next.fetch_add(1)) < count;) {
      const Unit unit = batch.At(i);
      const UnitWork job{UnitNames(plan, unit), form, options.memory, options.address, unit.bytes};
      if (std::optional<UnitNameCheck::Clash> clash = names.Check(i, job.names)) {
        fail(std::move(*clash), true, false);
        break;
      }
      UnitResult& result = results[i];
      result.digests.resize(plan.outputs.size());
      std::ostringstream console;
      Io unitIo = io;
      unitIo.console = &console;
      // The notes on what killed runs left are the batch's, shown once, whichever unit met them.
      unitIo.clearLeftovers = [&](const std::string& name) {
        if (!io.clearLeftovers) return std::string();
        std::string note = io.clearLeftovers(name);
        std::lock_guard<std::mutex> lock(notesLock);
        notes += note;
        return std::string();
      };
      size_t made = 0;
      unitIo.createOutput = [&](const std::string& name) -> std::unique_ptr<OutputFile> {
        std::unique_ptr<OutputFile> real = io.createOutput(name);
        if (!real) return nullptr;
        return std::make_unique<UnitOutput>(std::move(real), ledger, &result.digests[made++],
                                            &result.files);
      };
      bool ok = false;
      bool opened = true;
      {
        Execution execution(plan, unitIo, &job);
        ok = execution.Write() && execution.Commit();
        if (i == 0) firstConsole = console.str();
        if (ok && khz != 0) {
          // With -k, units differ where their fields fill a page or leave it blank.
          const std::vector<std::optional<ReplayCost>> costs = execution.ReplayCosts();
          std::lock_guard<std::mutex> lock(replayLock);
          for (size_t k = 0; k < costs.size(); ++k) {
            if (costs[k]) replays[k].Add(i, *costs[k], khz);
          }
        }
        opened = execution.Opened();
      }
      if (!ok) {
        fail({i + 1, 0, console.str()}, false, !opened);
      }
    }
  };
  const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
  const uint32_t helpers = std::min(cores, count) - 1;
  // Every unit's outputs wait for the commit, and the ledger with them.
  if (io.expectOutputs) io.expectOutputs(uint64_t{count} * plan.outputs.size() + (ledger ? 1 : 0));
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  // A thread the system cannot start (a memory or process limit) leaves its share to those that
  // did start; the calling thread always works.
  for (uint32_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : threads) t.join();

  std::ostream& con = *io.console;
  con << notes;
  if (failed) {
    // The results go with the function: every finished file is removed. An image that could
    // not be read, or a first unit whose files cannot be made, fails every unit alike.
    con << failure.message;
    const auto unreadable = [](const PlannedImage& image) {
      return image.wanted && image.result != LoadResult::kLoaded;
    };
    const bool beforeUnits =
        failure.unit == 1 && (failedOpening || unreadable(plan.flash) || unreadable(plan.eeprom));
    // A clash of names is its own message, naming the units.
    if (!failedNamed) {
      con << (beforeUnits ? std::string(msg::kBatchFailedBeforeUnits)
                          : Format(msg::kUnitFailed, batch.At(failure.unit - 1).number,
                                   batch.At(failure.unit - 1).serial.c_str()));
    }
    return 1;
  }
  std::unique_ptr<OutputFile> ledgerFile;
  if (ledger) {
    ledgerFile = io.createOutput(options.ledgerFile);
    if (!ledgerFile) {
      const int error = errno;
      con << firstConsole << msg::kCannotCreateLedger << SystemRefused(options.ledgerFile, error);
      return 1;
    }
    std::vector<std::pair<std::string, Sha256::Digest>> outputs(plan.outputs.size());
    plan.ledger->WriteHead(ledgerFile->Stream(), plan, io);
    for (uint32_t i = 0; i < count; ++i) {
      const Unit unit = batch.At(i);
      const std::vector<std::string> names = UnitNames(plan, unit);
      for (size_t k = 0; k < names.size(); ++k) outputs[k] = {names[k], results[i].digests[k]};
      ledgerFile->Stream() << LedgerRow(unit, options.memory, options.address, outputs,
                                        plan.ledger->BatchNumber());
    }
    if (!ledgerFile->Finish()) {
      con << firstConsole << msg::kLedgerWriteError
          << SystemRefused(options.ledgerFile, ledgerFile->Error());
      return 1;
    }
  }
  // Every file is whole: they are put in place as one step, the stop signals held, so that a
  // signal cannot end the batch half placed, and a rename that fails puts back what the others
  // replaced.
  OutputCommit commit;
  bool placed = true;
  for (uint32_t i = 0; i < count && placed; ++i) {
    UnitResult& result = results[i];
    for (size_t k = 0; k < result.files.size() && placed; ++k) {
      if (!result.files[k]->Commit()) {
        con << firstConsole << RowOf(plan.outputs[k].kind).writeError
            << SystemRefused(UnitNames(plan, batch.At(i))[k], result.files[k]->Error());
        placed = false;
      }
    }
  }
  if (placed && ledgerFile && !ledgerFile->Commit()) {
    con << firstConsole << msg::kLedgerWriteError
        << SystemRefused(options.ledgerFile, ledgerFile->Error());
    placed = false;
  }
  if (placed && !commit.Finish()) {
    placed = false;
    // The output whose file could not be put in place: a unit's, by its kind, or the ledger.
    const char* message = msg::kLedgerWriteError;
    for (uint32_t i = 0; i < count && message == msg::kLedgerWriteError; ++i) {
      const std::vector<std::string> names = UnitNames(plan, batch.At(i));
      for (size_t k = 0; k < names.size(); ++k) {
        if (names[k] == commit.Failed()) message = RowOf(plan.outputs[k].kind).writeError;
      }
    }
    con << firstConsole << message << SystemRefused(commit.Failed(), commit.Error());
  }
  if (!placed) return 1;
  con << firstConsole << Format(msg::kUnitsWritten, count) << "\n"
      << (khz != 0 ? BatchReplayLines(plan, replays) : std::string());
  return 0;
}

}  // namespace vudezo
