// The execution of a plan over the writers: the sequences in their fixed order, each only when
// the plan asks for it.
#include "plan/execution.h"

#include <cerrno>
#include <ostream>
#include <string>

#include "io/messages.h"
#include "io/output_file.h"
#include "programmer/programmer.h"
#include "programmer/zel.h"
#include "writer/console_echo.h"
#include "writer/fan_out.h"
#include "writer/replay_cost.h"

namespace vudezo {

struct Execution::Parts {
  Parts(const Io& io, uint8_t commentLevel) : jtag(io), echo(*io.console, commentLevel) {}
  Programmer jtag;
  ConsoleEcho echo;
  FanOut out;
  // Each output's writer with its row, in the table's order.
  std::vector<std::pair<const OutputRow*, std::unique_ptr<FileWriter>>> writers;
  // From the end sequences on, the outputs are finished and put in place as one step, which a
  // signal cannot part.
  std::unique_ptr<OutputCommit> commit;
};

namespace {

// What a flash write of the plan needs: the mode, the page write's wait and its form, the chain
// and the page size.
FlashJob FlashJobOf(const Plan& plan) {
  const Options& o = plan.options;
  return {o.flashMode, plan.waits.flash, o.waitForm, o.chain, plan.device.flashPageSize};
}

}  // namespace

Execution::Execution(const Plan& plan, const Io& io, UnitChange* change, OutputSink sink)
    : plan_(plan), io_(io), change_(change), sink_(std::move(sink)) {
  if (!sink_) {
    sink_ = [this](size_t, const std::string& name) {
      // What a killed run left beside the file goes before the file is made beside it.
      if (io_.clearLeftovers) *io_.console << io_.clearLeftovers(name);
      return io_.createOutput(name);
    };
  }
}
Execution::~Execution() = default;

const std::string& Execution::NameOf(size_t output) const {
  return change_ != nullptr ? change_->names[output] : plan_.outputs[output].name;
}

bool Execution::Open() {
  const Options& o = plan_.options;
  parts_ = std::make_unique<Parts>(io_, o.commentLevel);
  // Only flash pages are scanned whole; every other scan fits the smallest buffers.
  // A unit file's compare reads the pages of the flash image it is given.
  bool flashField = change_ != nullptr && change_->compareCommon && plan_.flash.wanted;
  if (change_ != nullptr) {
    for (const FieldWrite& f : change_->alone) flashField = flashField || f.flash;
  }
  if ((o.operations & op::kFlashImage) || flashField) {
    parts_->jtag.SizeScanBuffers(plan_.device.flashPageSize);
  }
  parts_->out.Add(parts_->echo);
  WriterContext context;
  context.commentLevel = o.commentLevel;
  context.tckKhz = o.tckKhz;
  context.player = o.player;
  context.replayKhz = o.replayKhz;
  for (size_t i = 0; i < plan_.outputs.size(); ++i) {
    const OutputKind kind = plan_.outputs[i].kind;
    if (kind == OutputKind::kMap) context.mapped = true;
    context.names[static_cast<size_t>(kind)] = NameOf(i).c_str();
  }
  const auto digest = [&](const PlannedImage& image, const char* memory,
                          const std::optional<ChangedImage>* changed) {
    if (!image.wanted || image.result != LoadResult::kLoaded) return;
    const bool own = changed != nullptr && changed->has_value();
    context.digests.emplace_back(std::string(memory) + "_hex", image.fileDigest);
    context.digests.emplace_back(std::string(memory) + "_image",
                                 own ? (*changed)->digest : image.imageDigest);
  };
  digest(plan_.flash, "flash", change_ != nullptr ? &change_->flash : nullptr);
  digest(plan_.eeprom, "eeprom", change_ != nullptr ? &change_->eeprom : nullptr);
  // Every output is created before anything is written, and joins the fan-out.
  for (size_t i = 0; i < plan_.outputs.size(); ++i) {
    const OutputRow& row = RowOf(plan_.outputs[i].kind);
    std::unique_ptr<FileWriter> writer = row.make(context);
    std::unique_ptr<OutputFile> file = sink_(i, NameOf(i));
    if (!file) {
      openError_ = errno;
      if (openError_ == EMFILE || openError_ == ENFILE) {
        *io_.console << Format(msg::kTooManyFilesOpen, row.role, NameOf(i).c_str());
      } else {
        *io_.console << row.cannotCreate << SystemRefused(NameOf(i), openError_);
      }
      return false;
    }
    writer->Open(std::move(file));
    context.made[static_cast<size_t>(row.kind)] = writer.get();
    parts_->out.Add(*writer);
    parts_->writers.emplace_back(&row, std::move(writer));
  }
  opened_ = true;
  return true;
}

bool Execution::UseImage(const PlannedImage& image, const char* tooLarge, bool flash) {
  std::ostream& con = *io_.console;
  con << image.report;
  if (image.result == LoadResult::kTooLarge) con << tooLarge;
  if (image.result != LoadResult::kLoaded) return false;
  std::optional<ChangedImage>* changed = nullptr;
  if (change_ != nullptr) changed = flash ? &change_->flash : &change_->eeprom;
  if (changed != nullptr && changed->has_value()) {
    parts_->jtag.Use_Image(std::move((*changed)->bytes));
  } else {
    parts_->jtag.Use_Image(image.bytes);
  }
  return true;
}

void Execution::WriteFieldsAlone(bool flash) {
  if (change_ == nullptr) return;
  const Options& o = plan_.options;
  const Device& d = plan_.device;
  Programmer& jtag = parts_->jtag;
  for (const FieldWrite& f : change_->alone) {
    if (f.flash != flash) continue;
    jtag.Load_Field_Image(f.address, f.bytes);
    if (flash) {
      jtag.Prog_Flash(FlashJobOf(plan_));
      jtag.Verify_Flash(o.flashMode, d.flashPageSize);
    } else {
      jtag.Prog_EEPROM(plan_.waits.write, o.waitForm, d.eepromPageSize);
      jtag.Verify_EEPROM();
    }
  }
}

void Execution::CompareCommon() {
  if (change_ == nullptr || !change_->compareCommon) return;
  Programmer::CommonSample sample;
  const auto given = [](const PlannedImage& image) {
    return image.wanted && image.result == LoadResult::kLoaded ? &image.bytes : nullptr;
  };
  sample.flash = given(plan_.flash);
  sample.eeprom = given(plan_.eeprom);
  sample.flashFields = change_->flashMasked;
  sample.eepromFields = change_->eepromMasked;
  const Device& d = plan_.device;
  parts_->jtag.Verify_Common(d.signature, sample, plan_.options.flashMode, d.flashPageSize,
                             d.eepromPageSize);
}

bool Execution::FusesAndLock() {
  const Options& o = plan_.options;
  const uint32_t ops = o.operations;
  const int32_t write = plan_.waits.write;
  Programmer& jtag = parts_->jtag;
  if (ops & op::kProgFuses) {
    if (!jtag.Prog_Fuses(o.fuseValue, write, o.waitForm, plan_.device.fuseBytes)) return false;
    if ((ops & op::kVerifyFuses) &&
        !jtag.Verify_Fuses(o.fuseValue, kFuseVerifyMask, plan_.device.fuseBytes)) {
      return false;
    }
  }
  if (ops & op::kProgLock) {
    if (!jtag.Prog_LockBits(o.lockValue, write, o.waitForm)) return false;
    if ((ops & op::kVerifyLock) && !jtag.Verify_LockBits(o.lockValue, kLockVerifyMask)) {
      return false;
    }
  }
  return true;
}

bool Execution::Sequences() {
  const Options& o = plan_.options;
  const Device& d = plan_.device;
  const PlannedWaits& w = plan_.waits;
  Programmer& jtag = parts_->jtag;
  const uint32_t ops = o.operations;
  // The device's own times, for the cost of the polls, and -k.
  jtag.Set_Device_Waits(d.flashWait, d.eraseWait, d.writeWait);
  jtag.Set_Keep_Erased(o.keepErased);
  jtag.Open_Svf(parts_->out, plan_.header);
  jtag.Enter_Prog_Mode();
  CompareCommon();
  if ((ops & op::kErase) && !jtag.Chip_Erase(w.erase, o.waitForm)) return false;
  if ((ops & op::kSignature) && !jtag.Verify_Signature(d.signature)) return false;
  if ((ops & op::kFlashImage) && !UseImage(plan_.flash, msg::kFlashTooLarge, true)) return false;
  if ((ops & op::kProgFlash) && !jtag.Prog_Flash(FlashJobOf(plan_))) {
    return false;
  }
  if ((ops & op::kVerifyFlash) && !jtag.Verify_Flash(o.flashMode, d.flashPageSize)) return false;
  WriteFieldsAlone(true);
  if ((ops & op::kEepromImage) && !UseImage(plan_.eeprom, msg::kEepromTooLarge, false)) {
    return false;
  }
  if ((ops & op::kProgEeprom) && !jtag.Prog_EEPROM(w.write, o.waitForm, d.eepromPageSize)) {
    return false;
  }
  if ((ops & op::kVerifyEeprom) && !jtag.Verify_EEPROM()) return false;
  WriteFieldsAlone(false);
  if (!FusesAndLock()) return false;
  jtag.Leave_Prog_Mode();
  return true;
}

void Execution::ReportWriteError() {
  for (const auto& [row, writer] : parts_->writers) {
    if (const ProfileMisfit* misfit = writer->Misfit()) {
      ReportMisfit(*row, *misfit);
      return;
    }
  }
  // The writers stand in the order of the plan's outputs.
  for (size_t i = 0; i < parts_->writers.size(); ++i) {
    const auto& [row, writer] = parts_->writers[i];
    if (parts_->out.Failed(*writer)) {
      *io_.console << row->writeError << SystemRefused(NameOf(i), writer->FileError());
      return;
    }
  }
  *io_.console << parts_->writers.front().first->writeError
               << SystemRefused(NameOf(0), parts_->writers.front().second->FileError());
}

namespace {

// The player of -j as the files are checked for it: its name, and the bytes it holds a vector.
std::string PlayerName(const PlayerProfile& player) {
  if (player.longestVector == 0) return player.name;
  return std::string(player.name) + "," + std::to_string(player.longestVector / 8);
}

}  // namespace

void Execution::ReportMisfit(const OutputRow& row, const ProfileMisfit& misfit) {
  const Options& o = plan_.options;
  std::ostream& con = *io_.console;
  const std::string position = std::to_string(misfit.position);
  const std::string player = PlayerName(o.player);
  if (misfit.kind == ProfileMisfit::Kind::kCommand) {
    con << Format(msg::kMisfitCommand, row.role, player.c_str(), row.place, position.c_str(),
                  misfit.section, misfit.command);
    return;
  }
  // A page scan of page load, the one scan that grows with the device: byte-wise page load
  // writes the page a byte a scan, or a player must hold the longest scan of the file.
  const auto pageBits = uint64_t{8} * static_cast<uint64_t>(plan_.device.flashPageSize);
  const bool page = o.flashMode == FlashMode::kPageLoad && misfit.bits >= pageBits;
  const std::string bytes = std::to_string((misfit.longest + 7) / 8);
  const std::string avoid =
      Format(page ? msg::kMisfitUseByteWise : msg::kMisfitUseLarger, bytes.c_str());
  con << Format(msg::kMisfitVector, row.role, player.c_str(), row.place, position.c_str(),
                misfit.section, std::to_string(misfit.bits).c_str(),
                std::to_string(o.player.longestVector).c_str(),
                std::to_string(o.player.longestVector / 8).c_str(), avoid.c_str());
}

bool Execution::Write() {
  if (!Open() || !Sequences()) {
    parts_.reset();
    return false;
  }
  // A unit of a batch is put in place by the batch, with all the others.
  if (change_ == nullptr) parts_->commit = std::make_unique<OutputCommit>();
  if (!parts_->jtag.Close_Svf()) {
    ReportWriteError();
    parts_.reset();
    return false;
  }
  return true;
}

bool Execution::Commit() {
  if (!parts_) return false;
  // Every output is committed only once all of them ended well.
  if (!parts_->out.Commit()) {
    parts_->commit.reset();
    ReportWriteError();
    return false;
  }
  if (!parts_->commit) return true;
  const bool placed = parts_->commit->Finish();
  const std::string failed = parts_->commit->Failed();
  const int error = parts_->commit->Error();
  parts_->commit.reset();
  if (placed) return true;
  std::vector<std::string> names;
  for (size_t i = 0; i < plan_.outputs.size(); ++i) names.push_back(NameOf(i));
  if (const OutputRow* row = RowOfFile(plan_.outputs, names, failed)) {
    *io_.console << row->writeError << SystemRefused(failed, error);
    return false;
  }
  ReportWriteError();
  return false;
}

void Execution::ShowReplayCosts() const {
  const int32_t khz = plan_.options.replayKhz;
  if (khz == 0 || !parts_) return;
  // The writers stand in the order of the plan's outputs.
  for (size_t i = 0; i < parts_->writers.size(); ++i) {
    const auto& [row, writer] = parts_->writers[i];
    if (!row->replayed) continue;
    *io_.console << ReplayLine(NameOf(i), khz, writer->Cost()) << "\n";
  }
}

std::vector<std::optional<ReplayCost>> Execution::ReplayCosts() const {
  std::vector<std::optional<ReplayCost>> costs(plan_.outputs.size());
  if (!parts_) return costs;
  for (size_t i = 0; i < parts_->writers.size(); ++i) {
    const auto& [row, writer] = parts_->writers[i];
    if (row->replayed) costs[i] = writer->Cost();
  }
  return costs;
}

int Execute(const Plan& plan, const Io& io) {
  Execution run(plan, io);
  if (!run.Write() || !run.Commit()) return 1;
  *io.console << "\n";
  run.ShowReplayCosts();
  return 0;
}

}  // namespace vudezo
