// The unit field in a run of one unit.
#include "driver/unit_run.h"

#include <vector>

#include "io/messages.h"

namespace vudezo {

// Must run before the other methods: until it has passed every check, active_ stays false and they
// do nothing.
bool UnitRun::Prepare(Device& info, const Io& io, std::ostream& con) {
  options_ = info.unit;
  // With no unit option given, the run goes on as an ordinary one and active_ stays false.
  if (options_.memory == UnitMemory::kNone && !options_.anyGiven) return true;
  if (options_.memory == UnitMemory::kNone) {
    con << msg::kUnitNoField;
    return false;
  }
  std::string message;
  if (!batch_.Prepare(options_, io, message)) {
    con << message;
    return false;
  }
  // Taken before the loop below renames the outputs, so the check sees the names as they were
  // given.
  const std::vector<NamedOutput> outputs = {
      {"SVF", info.svfFileName}, {"XSVF", info.xsvfFileName}, {"map", info.mapFileName}};
  message = CheckUnitRun(options_, info.flashSize, info.eepromSize, info.operations, batch_.Count(),
                         outputs);
  // Refusing larger batches here is what lets the rest of the class work with the single unit
  // At(0).
  if (message.empty() && (batch_.Count() > 1 || options_.ledgerFile != nullptr)) {
    message = msg::kUnitBatchNotYet;
  }
  if (!message.empty()) {
    con << message;
    return false;
  }
  active_ = true;
  form_ = FormOf(options_, info.operations);
  unit_ = batch_.At(0);
  const char** names[3] = {&info.svfFileName, &info.xsvfFileName, &info.mapFileName};
  for (int i = 0; i < 3; ++i) {
    if (*names[i] == nullptr) continue;
    // `info` keeps bare pointers into names_, so this object must outlive their use and must not
    // be moved or copied from meanwhile. An output without a name stays null.
    names_[i] = UnitOutputName(*names[i], unit_, batch_.NumberDigits());
    *names[i] = names_[i].c_str();
  }
  return true;
}

bool UnitRun::Patch(Programmer& jtag, UnitMemory memory, std::ostream& con) const {
  // True also means there was nothing to patch, so the caller simply goes on.
  if (!active_ || form_ != UnitForm::kWholeFile || options_.memory != memory) return true;
  const std::vector<uint8_t>& image = jtag.Image();
  const int64_t over = FieldOverData(image, options_.address, options_.width);
  // A negative result means no clash; otherwise it is the index of the image byte that the message
  // shows.
  if (over >= 0) {
    con << Format(msg::kUnitOverData, memory == UnitMemory::kFlash ? "FLASH" : "EEPROM",
                  static_cast<unsigned>(over), image[static_cast<size_t>(over)]);
    return false;
  }
  // Image() is read-only here, so a copy is patched and handed back whole.
  std::vector<uint8_t> patched = image;
  PatchField(patched, options_.address, unit_.bytes);
  jtag.Set_Image(std::move(patched));
  return true;
}

void UnitRun::WriteField(Programmer& jtag, const Device& info, UnitMemory memory) const {
  if (!active_ || form_ != UnitForm::kUnitFile || options_.memory != memory) return;
  // The field is loaded first because the program and verify calls below are given no data of
  // their own.
  jtag.Load_Field_Image(options_.address, unit_.bytes);
  if (memory == UnitMemory::kFlash) {
    jtag.Prog_Flash(info.progMode, info.flashWait, info.hirBits, info.tirBits, info.hdrDevices,
                    info.tdrDevices, info.pollMode, info.flashPageSize);
    jtag.Verify_Flash(info.progMode, info.flashPageSize);
  } else {
    jtag.Prog_EEPROM(info.writeWait, info.pollMode, info.eepromPageSize);
    jtag.Verify_EEPROM();
  }
}

// The form is worked out from the operations in `info` at the time of the call, not read from
// form_.
bool UnitRun::WritesFlashField(const Device& info) const {
  return active_ && options_.memory == UnitMemory::kFlash &&
         FormOf(options_, info.operations) == UnitForm::kUnitFile;
}

}  // namespace vudezo
