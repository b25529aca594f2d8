// The Programmer object: its buffers and image, the outputs' beginning and end, image loading,
// and the interpreter of the fixed step tables that the sequences are written in.
#include "programmer/programmer.h"

#include <algorithm>
#include <memory>
#include <ostream>

#include "device/device.h"
#include "hex/hex_file.h"
#include "io/messages.h"
#include "io/recorded_input.h"

namespace vudezo {

namespace {
// Scan buffers hold at least this many bytes, whatever the device.
constexpr size_t kMinScanBuffer = 300;
}  // namespace

Programmer::Programmer(const Io& io)
    : tdi(kMinScanBuffer, 0xFF), tdo(kMinScanBuffer, 0xFF), mask(kMinScanBuffer, 0xFF), io_(io) {}

void Programmer::SizeScanBuffers(int32_t flashPageSize) {
  size_t need =
      std::max<size_t>(kMinScanBuffer, static_cast<size_t>(std::max(flashPageSize, 0)) + 1);
  if (need > tdi.size()) {
    tdi.resize(need, 0xFF);
    tdo.resize(need, 0xFF);
    mask.resize(need, 0xFF);
  }
}

bool Programmer::Open_Svf(Writer& out, const FileHeader& header) {
  out_ = &out;
  out_->Begin(header);
  return true;
}

bool Programmer::Close_Svf() {
  return out_->End();
}

LoadResult Programmer::Load_Hex_Image(const std::string& fileName, uint64_t maxLength,
                                      Sha256::Digest* fileDigest) {
  std::ostream& con = *io_.console;
  con << msg::kReadingHex;
  HexFile hexFile(io_);
  // An input that cannot be opened again from its start (a pipe, a FIFO, a terminal) is read
  // once: the first pass keeps what it reads, and the second pass reads that copy.
  std::unique_ptr<std::istream> in = io_.openInput(fileName);
  std::unique_ptr<RecordedInput> recording;
  std::unique_ptr<std::istream> recorded;
  if (in && !CanBeReadAgain(*in)) {
    recording = std::make_unique<RecordedInput>(in->rdbuf());
    recorded = std::make_unique<std::istream>(recording.get());
  }
  if (!hexFile.Read(recorded ? recorded.get() : in.get(), nullptr, 0)) {
    con << hexFile.Get_Error_Text();
    return LoadResult::kFailed;
  }
  con << msg::kHexOk;
  uint64_t lowest = 0, highest = 0;
  hexFile.Get_Address_Range(lowest, highest);
  // Whole 16-bit words, ending with the word that holds the highest data byte.
  uint64_t length = (highest | 1) + 1;
  if (length > maxLength) return LoadResult::kTooLarge;
  std::vector<uint8_t> fresh(length, fillByte);
  // The first pass measured every address, so this pass stays inside the image unless the file
  // changed in between.
  std::unique_ptr<std::istream> again;
  if (recording) {
    recording->Replay();
    recorded = std::make_unique<std::istream>(recording.get());
  } else {
    in.reset();
    again = io_.openInput(fileName);
  }
  std::istream* fill = recording ? recorded.get() : again.get();
  // The digest is of the file as this pass reads it, and of what it holds after the end record.
  std::unique_ptr<DigestingInput> digesting;
  std::unique_ptr<std::istream> digested;
  if (fileDigest != nullptr && fill != nullptr) {
    digesting = std::make_unique<DigestingInput>(fill->rdbuf());
    digested = std::make_unique<std::istream>(digesting.get());
    fill = digested.get();
  }
  bool filled = hexFile.Read(fill, fresh.data(), length);
  if (filled && digesting) *fileDigest = digesting->Finish(recording ? in->rdbuf() : nullptr);
  if (!filled) {
    con << hexFile.Get_Error_Text();
    return LoadResult::kFailed;
  }
  image.swap(fresh);
  imageLength = static_cast<uint32_t>(length);
  return LoadResult::kLoaded;
}

void Programmer::Command(uint8_t code, uint8_t data) {
  tdi[0] = code;
  tdi[1] = data;
  out_->Write_SDR(15, tdi.data(), nullptr, nullptr);
}

void Programmer::Read(uint8_t code, uint8_t data, uint8_t expected, uint8_t compareMask) {
  tdi[0] = code;
  tdi[1] = data;
  tdo[0] = 0x00;
  tdo[1] = expected;
  mask[0] = 0x00;
  mask[1] = compareMask;
  out_->Write_SDR(15, tdi.data(), tdo.data(), mask.data());
}

void Programmer::DeclareScope(const StepArgs& args, uint8_t arg) {
  if (args.operation == nullptr || !out_->TakesScopes()) return;
  out_->Write_Scope({args.operation, args.memory, args.first[arg], args.last[arg]});
}

void Programmer::Wait_Ready(int32_t wait, uint8_t pollMode) {
  switch (pollMode) {
    case poll::kTdo: {
      // tdi still holds the last command.
      PollScan scan;
      scan.bits = kReadyPollBits;
      scan.tdi = tdi.data();
      scan.tdo = kReadyFlag;
      scan.mask = kReadyFlag;
      scan.repeatTdi = kPollWord;
      scan.wait = wait;
      out_->Write_Poll(scan);
      break;
    }
    case poll::kTck:
      out_->Write_Wait(wait, WaitUnit::kTck);
      break;
    default:
      out_->Write_Wait(wait, WaitUnit::kMilliseconds);
      break;
  }
}

void Programmer::RunSteps(const Step* steps, size_t count, const StepArgs& args) {
  for (size_t i = 0; i < count; ++i) {
    const Step& s = steps[i];
    if (s.extendedOnly && !args.extended) continue;
    if (s.comment != nullptr) out_->Comment(s.comment, s.level);
    switch (s.op) {
      case Op::kNone:
        break;
      case Op::kSir:
        out_->Write_SIR(s.code);
        break;
      case Op::kCommand:
        Command(s.code, s.data);
        break;
      case Op::kLoadArg:
        Command(s.code, args.value[s.arg]);
        break;
      case Op::kRead:
        DeclareScope(args, s.arg);
        Read(s.code, s.data, args.value[s.arg], args.mask[s.arg]);
        break;
      case Op::kWait:
        // Only the polling form compares.
        if (args.pollMode == poll::kTdo) DeclareScope(args, s.arg);
        Wait_Ready(args.wait, args.pollMode);
        break;
      case Op::kScan1:
        tdi[0] = s.data;
        out_->Write_SDR(1, tdi.data(), nullptr, nullptr);
        break;
      case Op::kScan16:
        tdi[0] = s.code;
        tdi[1] = s.data;
        out_->Write_SDR(16, tdi.data(), nullptr, nullptr);
        break;
    }
  }
}

}  // namespace vudezo
