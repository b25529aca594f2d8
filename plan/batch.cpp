// The batch of units: its checks in the plan, and its execution on worker threads, each unit an
// execution of the one plan whose outputs are finished and kept aside until every unit is.
#include "plan/batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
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
#include "io/secret_file.h"
#include "plan/execution.h"
#include "plan/ledger.h"
#include "plan/unit_names.h"
#include "plan/unit_plan.h"
#include "writer/replay_cost.h"

namespace vudezo {

namespace {

// Passes what a writer writes on to the output it stands for, hashing it on the way when the
// ledger needs the digest. Its commit only finishes that output and hands it to the batch's
// commit, at its place in the batch, to be put in place with all the others.
class UnitOutput final : public OutputFile {
 public:
  // `size`, when given, is told the file's size.
  UnitOutput(std::unique_ptr<OutputFile> real, bool hashed, Sha256::Digest* digest,
             OutputCommit& commit, size_t at, uint64_t* size)
      : buf_(real->Stream().rdbuf(), hashed),
        stream_(&buf_),
        real_(std::move(real)),
        digest_(digest),
        commit_(commit),
        at_(at),
        size_(size) {}
  std::ostream& Stream() override { return stream_; }
  bool Commit() override {
    stream_.flush();
    if (stream_.fail() || !real_) return false;
    if (digest_ != nullptr) *digest_ = buf_.Finish();
    if (size_ != nullptr) *size_ = buf_.Size();
    const bool ok = real_->Finish();
    error_ = real_->Error();
    if (ok) commit_.Hand(at_, std::move(real_));
    real_.reset();
    return ok;
  }
  int Error() const override { return real_ ? real_->Error() : error_; }

 private:
  class HashBuf : public std::streambuf {
   public:
    HashBuf(std::streambuf* to, bool hashed) : to_(to), hashed_(hashed) {}
    Sha256::Digest Finish() { return sha_.Finish(); }
    uint64_t Size() const { return size_; }

   protected:
    int_type overflow(int_type c) override {
      if (c == traits_type::eof()) return traits_type::not_eof(c);
      const char ch = static_cast<char>(c);
      return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      if (hashed_) sha_.Update(reinterpret_cast<const uint8_t*>(s), static_cast<size_t>(n));
      size_ += static_cast<uint64_t>(n);
      return to_->sputn(s, n);
    }
    int sync() override { return to_->pubsync(); }

   private:
    std::streambuf* to_;
    bool hashed_;
    Sha256 sha_;
    uint64_t size_ = 0;
  };

  HashBuf buf_;
  std::ostream stream_;
  std::unique_ptr<OutputFile> real_;
  Sha256::Digest* digest_;
  OutputCommit& commit_;
  const size_t at_;
  uint64_t* size_;
  int error_ = 0;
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

// The room the batch's files will take, worked out from the first unit's files (units differ
// little), against what each file system has free; the message when one has too little.
std::string CheckRoom(const Plan& plan, const Io& io, const std::vector<std::string>& names,
                      const std::vector<uint64_t>& sizes, uint32_t count) {
  if (!io.freeRoom) return {};
  struct Need {
    std::string folder;
    FreeRoom room;
    uint64_t bytes = 0;
    uint64_t files = 0;
    uint64_t fileBytes = 0;
  };
  std::vector<Need> needs;
  const auto add = [&](const std::string& name, uint64_t bytes, uint64_t files) {
    const std::optional<FreeRoom> room = io.freeRoom(name);
    if (!room) return;
    Need* need = nullptr;
    for (Need& n : needs) need = n.room.device == room->device ? &n : need;
    if (need == nullptr) {
      const size_t slash = name.find_last_of('/');
      needs.push_back({slash == std::string::npos ? "./" : name.substr(0, slash + 1), *room});
      need = &needs.back();
    }
    // A file takes whole blocks.
    const uint64_t blocks = (bytes + room->block - 1) / room->block;
    need->bytes += blocks * room->block * files;
    need->files += files;
    need->fileBytes = bytes;
  };
  for (size_t k = 0; k < names.size(); ++k) add(names[k], sizes[k], count);
  const UnitOptions& unit = plan.options.unit;
  // A ledger's row: the unit's number, value and field, then each file's name and digest.
  if (unit.ledgerFile != nullptr)
    add(unit.ledgerFile, uint64_t{count} * (64 + 96 * names.size()), 1);
  for (const Need& need : needs) {
    if (need.room.filesCounted && need.files > need.room.files) {
      return Format(msg::kBatchNeedsFiles, Counted(need.files, msg::kFileNoun).c_str(),
                    need.folder.c_str(), Counted(need.room.files, msg::kMoreFileNoun).c_str());
    }
    if (need.bytes > need.room.bytes) {
      return Format(msg::kBatchNeedsRoom, Counted(need.files, msg::kFileNoun).c_str(),
                    SizeText(need.fileBytes).c_str(), need.folder.c_str(),
                    SizeText(need.bytes).c_str(), SizeText(need.room.bytes).c_str());
    }
  }
  return {};
}

// Shows, on a terminal, how far a batch that runs past a second has come, on one line redrawn a
// few times a second; the line is erased when the batch ends.
class Progress {
 public:
  // `done` tells how many units are written.
  Progress(const Io& io, std::function<uint32_t()> done, uint32_t count)
      : io_(io), done_(std::move(done)), count_(count) {
    if (!io.consoleIsTerminal || count < 2) return;
    try {
      thread_ = std::thread([this] { Show(); });
    } catch (const std::system_error&) {
      // No thread for it: the batch runs without its progress.
    }
  }
  ~Progress() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ended_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (shown_) *io_.console << msg::kBatchProgressErase << std::flush;
  }

 private:
  void Show() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> hold(lock_);
    while (!wake_.wait_for(hold, std::chrono::milliseconds(250), [this] { return ended_; })) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const uint32_t done = done_();
      if (seconds < 1 || done == 0) continue;
      const double rate = done / seconds;
      const uint64_t left = static_cast<uint64_t>((count_ - done) / rate + 0.5);
      const std::string time = left >= 60
                                   ? Format("%u min %02u s", static_cast<unsigned>(left / 60),
                                            static_cast<unsigned>(left % 60))
                                   : Format("%u s", static_cast<unsigned>(left));
      *io_.console << Format(msg::kBatchProgress, done, count_, rate, time.c_str()) << std::flush;
      shown_ = true;
    }
  }

  const Io& io_;
  const std::function<uint32_t()> done_;
  const uint32_t count_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool ended_ = false;
  bool shown_ = false;
  std::thread thread_;
};

}  // namespace

namespace {

// One execution of a batch: its units run on the machine's cores, then the ledger written and
// every file put in place at once, or none.
class BatchRun {
 public:
  BatchRun(const Plan& plan, const Io& io)
      : plan_(plan),
        io_(io),
        batch_(*plan.units),
        options_(plan.options.unit),
        count_(batch_.Count()),
        ledger_(options_.ledgerFile != nullptr),
        khz_(static_cast<uint64_t>(plan.options.replayKhz)),
        outputs_(plan.outputs.size()),
        digests_(ledger_ ? size_t{count_} * outputs_ : 0),
        failure_{count_ + 1, 0, {}},
        names_(plan, io),
        replays_(plan.outputs.size()),
        firstSizes_(plan.outputs.size()) {
    for (size_t k = 0; k < options_.Fields(); ++k)
      secret_ = secret_ || options_.Field(k).IsRandom();
    if (ledger_ && io.clearLeftovers) notes_ = io.clearLeftovers(options_.ledgerFile);
    // The commit keeps no names: it asks for each file's again as it puts it in place.
    commit_.Expect(size_t{count_} * outputs_, [this](size_t at) {
      return UnitOutputName(plan_.outputs[at % outputs_].name, batch_.At(at / outputs_),
                            batch_.NumberDigits());
    });
  }

  int Execute() {
    RunUnits();
    if (failed_) Say();
    if (!noRoom_.empty()) {
      Say() << firstConsole_ << noRoom_;
      return 1;
    }
    if (failed_) return ReportFailure();
    std::unique_ptr<OutputFile> ledgerFile;
    std::string narrowed;
    if (ledger_ && !WriteLedger(ledgerFile, narrowed)) return 1;
    if (!Place(ledgerFile.get())) return 1;
    std::ostream& out = Say();
    out << firstConsole_;
    // Unit files alone compare what the common file left under them; without the images, the
    // signature is all they know of it.
    const bool images = plan_.flash.wanted || plan_.eeprom.wanted;
    if (!AnyWholeFile(options_, plan_.options.operations) && !images) {
      out << "\n" << msg::kCommonUnchecked;
    }
    if (secret_) out << "\n" << narrowed << msg::kSecretFiles;
    out << Format(msg::kUnitsWritten, count_) << "\n"
        << (khz_ != 0 ? BatchReplayLines(plan_, replays_) : std::string());
    return 0;
  }

 private:
  // The batch's failure: the one of the lowest unit, a clash of names or a unit's console that
  // ends with its failure.
  void Fail(UnitNameCheck::Clash clash, bool named, bool opening) {
    std::lock_guard<std::mutex> lock(failureLock_);
    failed_ = true;
    if (!clash.Before(failure_)) return;
    failure_ = std::move(clash);
    failedNamed_ = named;
    failedOpening_ = opening;
  }

  // Unit `i`'s files, hashed for the ledger and kept for the batch's commit; the notes on what
  // killed runs left are the batch's, shown once, whichever unit met them.
  OutputSink SinkOf(uint32_t i, std::ostream& console) {
    return [this, i, &console](size_t k, const std::string& name) -> std::unique_ptr<OutputFile> {
      if (io_.clearLeftovers) {
        std::string note = io_.clearLeftovers(name);
        std::lock_guard<std::mutex> lock(notesLock_);
        notes_ += note;
      }
      std::unique_ptr<OutputFile> real = io_.createOutput(name);
      if (!real) return nullptr;
      // A file that holds a secret is its owner's before it holds anything.
      if (secret_ && !real->KeepToOwner()) {
        console << Format(msg::kSecretNotKept, "output file", name.c_str());
        errno = EPERM;
        return nullptr;
      }
      const size_t at = size_t{i} * outputs_ + k;
      return std::make_unique<UnitOutput>(std::move(real), ledger_,
                                          ledger_ ? &digests_[at] : nullptr, commit_, at,
                                          i == 0 ? &firstSizes_[k] : nullptr);
    };
  }

  bool RunUnit(uint32_t i) {
    UnitChange change = UnitChangeOf(plan_, batch_.At(i));
    if (std::optional<UnitNameCheck::Clash> clash = names_.Check(i, change.names)) {
      Fail(std::move(*clash), true, false);
      return false;
    }
    if (i == 0) firstNames_ = change.names;
    std::ostringstream console;
    Io unitIo = io_;
    unitIo.console = &console;
    bool ok = false;
    bool opened = true;
    {
      Execution execution(plan_, unitIo, &change, SinkOf(i, console));
      ok = execution.Write() && execution.Commit();
      if (i == 0) firstConsole_ = console.str();
      if (ok && khz_ != 0) {
        // With -k, units differ where their fields fill a page or leave it blank.
        const std::vector<std::optional<ReplayCost>> costs = execution.ReplayCosts();
        std::lock_guard<std::mutex> lock(replayLock_);
        for (size_t k = 0; k < costs.size(); ++k) {
          if (costs[k]) replays_[k].Add(i, *costs[k], khz_);
        }
      }
      opened = execution.Opened();
    }
    if (!ok) {
      Fail({i + 1, 0, console.str()}, false, !opened);
      return false;
    }
    done_.fetch_add(1);
    return true;
  }

  void RunUnits() {
    const auto work = [this] {
      for (uint32_t i; !failed_ && (i = next_.fetch_add(1)) < count_;) {
        if (!RunUnit(i)) break;
      }
    };
    const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    const uint32_t helpers = std::min(cores, count_) - 1;
    // Every unit's outputs wait for the commit, and the ledger with them.
    if (io_.expectOutputs) {
      io_.expectOutputs(uint64_t{count_} * plan_.outputs.size() + (ledger_ ? 1 : 0));
    }
    // The first unit alone: its files tell the room the batch will take before more is written.
    next_ = 1;
    if (RunUnit(0)) noRoom_ = CheckRoom(plan_, io_, firstNames_, firstSizes_, count_);
    if (!noRoom_.empty()) failed_ = true;
    // A unit is written once its files are made and once they are in place: the line counts
    // half of each, since putting them in place takes about as long.
    const uint64_t files = plan_.outputs.size();
    progress_.emplace(
        io_, [this, files] { return static_cast<uint32_t>((done_ + placedFiles_ / files) / 2); },
        count_);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    // A thread the system cannot start (a memory or process limit) leaves its share to those
    // that did start; the calling thread always works.
    for (uint32_t t = 0; t < helpers && !failed_; ++t) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      }
    }
    work();
    for (std::thread& t : threads) t.join();
  }

  // The console once the progress line is erased, the notes ahead of anything else.
  std::ostream& Say() {
    progress_.reset();
    if (!noted_) *io_.console << notes_;
    noted_ = true;
    return *io_.console;
  }

  // The results go with the batch: every finished file is removed. An image that could not be
  // read, or a first unit whose files cannot be made, fails every unit alike.
  int ReportFailure() {
    Say() << failure_.message;
    const auto unreadable = [](const PlannedImage& image) {
      return image.wanted && image.result != LoadResult::kLoaded;
    };
    const bool beforeUnits = failure_.unit == 1 && (failedOpening_ || unreadable(plan_.flash) ||
                                                    unreadable(plan_.eeprom));
    // A clash of names is its own message, naming the units.
    if (!failedNamed_) {
      Say() << (beforeUnits ? std::string(msg::kBatchFailedBeforeUnits)
                            : Format(msg::kUnitFailed, batch_.At(failure_.unit - 1).number,
                                     batch_.ShownSerial(failure_.unit - 1).c_str()));
    }
    return 1;
  }

  // The ledger with the batch's rows after the earlier ones, finished but not yet in place.
  bool WriteLedger(std::unique_ptr<OutputFile>& ledgerFile, std::string& narrowed) {
    const char* name = options_.ledgerFile;
    // A ledger that others could read is narrowed once it holds secrets.
    const std::optional<uint32_t> mode = secret_ ? platform::FileMode(name) : std::nullopt;
    if (mode && (*mode & 077) != 0) {
      narrowed = Format(msg::kLedgerNarrowed, name, static_cast<unsigned>(*mode));
    }
    ledgerFile = io_.createOutput(name);
    if (!ledgerFile) {
      const int error = errno;
      Say() << firstConsole_ << msg::kCannotCreateLedger << SystemRefused(name, error);
      return false;
    }
    if (secret_ && !ledgerFile->KeepToOwner()) {
      Say() << firstConsole_ << Format(msg::kSecretNotKept, msg::kLedgerRole, name);
      return false;
    }
    std::vector<std::pair<std::string, Sha256::Digest>> outputs(plan_.outputs.size());
    plan_.ledger->WriteHead(ledgerFile->Stream(), plan_, io_);
    for (uint32_t i = 0; i < count_; ++i) {
      const Unit unit = batch_.At(i);
      const std::vector<std::string> names = UnitNames(plan_, unit);
      for (size_t k = 0; k < names.size(); ++k) {
        outputs[k] = {names[k], digests_[size_t{i} * outputs_ + k]};
      }
      ledgerFile->Stream() << LedgerRow(unit, options_, outputs, plan_.ledger->BatchNumber());
    }
    if (!ledgerFile->Finish()) {
      Say() << firstConsole_ << msg::kLedgerWriteError << SystemRefused(name, ledgerFile->Error());
      return false;
    }
    return true;
  }

  // Every file is whole: they are put in place as one step, the stop signals held, so that a
  // signal cannot end the batch half placed, and a rename that fails puts back what the others
  // replaced.
  bool Place(OutputFile* ledgerFile) {
    if (ledgerFile != nullptr && !ledgerFile->Commit()) {
      Say() << firstConsole_ << msg::kLedgerWriteError
            << SystemRefused(options_.ledgerFile, ledgerFile->Error());
      return false;
    }
    if (commit_.Finish(&placedFiles_)) return true;
    // The output whose file could not be put in place: a unit's, by its kind, or the ledger.
    const size_t at = commit_.FailedAt();
    const char* message = at < size_t{count_} * outputs_
                              ? RowOf(plan_.outputs[at % outputs_].kind).writeError
                              : msg::kLedgerWriteError;
    Say() << firstConsole_ << message << SystemRefused(commit_.Failed(), commit_.Error());
    return false;
  }

  const Plan& plan_;
  const Io& io_;
  const UnitBatch& batch_;
  const UnitOptions& options_;
  const uint32_t count_;
  const bool ledger_;
  const uint64_t khz_;
  bool secret_ = false;  // a field of random values: every file is its owner's alone
  // What each unit left for the commit and the ledger, in one order of the units' outputs
  // (the plan's order within a unit): its finished files, waiting in the commit, and, with a
  // ledger, their digests.
  const size_t outputs_;
  OutputCommit commit_;
  std::vector<Sha256::Digest> digests_;
  std::atomic<uint32_t> next_{0};
  std::atomic<uint32_t> done_{0};
  std::atomic<uint64_t> placedFiles_{0};
  std::atomic<bool> failed_{false};
  std::mutex failureLock_;  // for the failure's fields
  UnitNameCheck::Clash failure_;
  bool failedNamed_ = false;    // the message names the unit
  bool failedOpening_ = false;  // the unit's outputs could not be created
  UnitNameCheck names_;
  std::mutex notesLock_;
  std::string notes_;
  bool noted_ = false;
  std::mutex replayLock_;
  std::vector<ReplayRange> replays_;
  std::string firstConsole_;
  std::vector<uint64_t> firstSizes_;
  std::vector<std::string> firstNames_;
  std::string noRoom_;
  std::optional<Progress> progress_;
};

}  // namespace

int ExecuteBatch(const Plan& plan, const Io& io) {
  return BatchRun(plan, io).Execute();
}

}  // namespace vudezo
