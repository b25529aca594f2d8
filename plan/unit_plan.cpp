// A batch's units in its plan: the checks of the unit options against the device, the images,
// the outputs and the ledger, and what each unit changes in the plan's execution.
#include "plan/unit_plan.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "io/messages.h"
#include "plan/file_checks.h"
#include "plan/ledger.h"
#include "unit/check_value.h"

namespace vudezo {

namespace {

// Takes the ledger's lock and reads it into `plan.ledger`, with what the batch continues in
// `history`. False after printing why the batch is refused.
bool OpenLedger(const Io& io, Plan& plan, UnitHistory& history, std::ostream& con) {
  const UnitOptions& unit = plan.options.unit;
  if (unit.ledgerFile == nullptr) {
    if (unit.startAfterLedger) con << msg::kContinueWithoutLedger;
    return !unit.startAfterLedger;
  }
  // A ledger that is a file the run reads must not be taken for one.
  if (!CheckLedgerPlace(plan.options, io, con)) return false;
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
  // A field must not hide what the image of its memory holds there, whether the image is
  // programmed in the run or by the common file before the unit files.
  const uint32_t ops = plan.options.operations;
  for (size_t k = 0; k < unit.Fields(); ++k) {
    const UnitOptions& field = unit.Field(k);
    const bool flash = field.memory == UnitMemory::kFlash;
    const PlannedImage& image = flash ? plan.flash : plan.eeprom;
    const bool programmed = (ops & (flash ? op::kFlashImage : op::kEepromImage)) != 0;
    // An image that is programmed and could not be read fails the execution where it is
    // programmed, as in any run; one read only for the checks fails here.
    if (image.wanted && image.result != LoadResult::kLoaded && !programmed) {
      con << image.report
          << (image.result == LoadResult::kTooLarge
                  ? (flash ? msg::kFlashTooLarge : msg::kEepromTooLarge)
                  : "");
      return false;
    }
    const int64_t over = image.result == LoadResult::kLoaded
                             ? FieldOverData(image.bytes, field.address, field.width)
                             : -1;
    if (over >= 0) {
      con << Format(msg::kUnitOverData, flash ? "FLASH" : "EEPROM", static_cast<unsigned>(over),
                    image.bytes[static_cast<size_t>(over)]);
      return false;
    }
  }
  plan.units = std::move(batch);
  if (!CheckLedgerPlace(plan.options, io, con)) return false;
  message = plan.ledger ? plan.ledger->CheckBatch(plan, io) : std::string();
  con << message;
  return message.empty();
}

std::vector<std::string> UnitNames(const Plan& plan, const Unit& unit) {
  std::vector<std::string> names;
  for (const PlannedOutput& output : plan.outputs) {
    names.push_back(UnitOutputName(output.name, unit, plan.units->NumberDigits()));
  }
  return names;
}

UnitChange UnitChangeOf(const Plan& plan, const Unit& unit) {
  UnitChange change;
  change.names = UnitNames(plan, unit);
  const uint32_t ops = plan.options.operations;
  const UnitOptions& options = plan.options.unit;
  bool mapped = false;
  for (const PlannedOutput& output : plan.outputs)
    mapped = mapped || output.kind == OutputKind::kMap;
  const auto changed = [&](const PlannedImage& image, UnitMemory memory) {
    std::optional<ChangedImage> result;
    if (!image.wanted || image.result != LoadResult::kLoaded) return result;
    const bool flash = memory == UnitMemory::kFlash;
    const bool check = flash && options.check.kind != CheckKind::kNone;
    bool patched = check && (ops & op::kProgFlash);
    for (size_t k = 0; k < options.Fields(); ++k) {
      const UnitOptions& f = options.Field(k);
      patched = patched || (FormOf(f, ops) == UnitForm::kWholeFile && f.memory == memory);
    }
    if (!patched) return result;
    result.emplace();
    result->bytes = image.bytes;
    for (size_t k = 0; k < options.Fields(); ++k) {
      const UnitOptions& f = options.Field(k);
      if (FormOf(f, ops) == UnitForm::kWholeFile && f.memory == memory) {
        PatchField(result->bytes, f.address, unit.BytesOf(k));
      }
    }
    // The check value follows the unit: over the image with its fields in place.
    if (check) ApplyCheckValue(result->bytes, options.check);
    if (mapped) {
      Sha256 sum;
      sum.Update(result->bytes.data(), result->bytes.size());
      result->digest = sum.Finish();
    }
    return result;
  };
  change.flash = changed(plan.flash, UnitMemory::kFlash);
  change.eeprom = changed(plan.eeprom, UnitMemory::kEeprom);
  for (size_t k = 0; k < options.Fields(); ++k) {
    const UnitOptions& f = options.Field(k);
    if (FormOf(f, ops) != UnitForm::kUnitFile) continue;
    change.alone.push_back({f.memory == UnitMemory::kFlash, f.address, unit.BytesOf(k)});
  }
  // A unit file meets the chip that the common file left: it compares a sample of that first,
  // its own fields masked.
  if (!AnyWholeFile(options, ops)) {
    change.compareCommon = true;
    for (size_t k = 0; k < options.Fields(); ++k) {
      const UnitOptions& f = options.Field(k);
      const auto end = static_cast<uint32_t>(f.address + unit.BytesOf(k).size());
      (f.memory == UnitMemory::kFlash ? change.flashMasked : change.eepromMasked)
          .emplace_back(f.address, end);
    }
  }
  return change;
}

}  // namespace vudezo
