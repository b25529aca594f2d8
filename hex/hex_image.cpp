// Image loading: a HEX file read twice, to measure and then to fill, into a memory image.
#include "hex/hex_image.h"

#include <cerrno>
#include <memory>
#include <ostream>

#include "hex/hex_file.h"
#include "io/messages.h"
#include "io/recorded_input.h"

namespace vudezo {

LoadResult LoadHexImage(const Io& io, const std::string& fileName, uint64_t maxLength,
                        std::vector<uint8_t>& image, Sha256::Digest* fileDigest) {
  std::ostream& con = *io.console;
  con << msg::kReadingHex;
  HexFile hexFile(io);
  // An input that cannot be opened again from its start (a pipe, a FIFO, a terminal) is read
  // once: the first pass keeps what it reads, and the second pass reads that copy.
  errno = 0;
  std::unique_ptr<std::istream> in = io.openInput(fileName);
  const int openError = in ? 0 : errno;
  std::unique_ptr<RecordedInput> recording;
  std::unique_ptr<std::istream> recorded;
  if (in && !CanBeReadAgain(*in)) {
    recording = std::make_unique<RecordedInput>(in->rdbuf());
    recorded = std::make_unique<std::istream>(recording.get());
  }
  if (!hexFile.Read(recorded ? recorded.get() : in.get(), nullptr, 0)) {
    con << hexFile.Get_Error_Text();
    if (openError != 0) con << "\n" << SystemRefused(fileName, openError);
    return LoadResult::kFailed;
  }
  con << msg::kHexOk;
  uint64_t lowest = 0, highest = 0;
  hexFile.Get_Address_Range(lowest, highest);
  // Whole 16-bit words, ending with the word that holds the highest data byte.
  uint64_t length = (highest | 1) + 1;
  if (length > maxLength) return LoadResult::kTooLarge;
  std::vector<uint8_t> fresh(length, 0xFF);
  // The first pass measured every address, so this pass stays inside the image unless the file
  // changed in between.
  std::unique_ptr<std::istream> again;
  if (recording) {
    recording->Replay();
    recorded = std::make_unique<std::istream>(recording.get());
  } else {
    in.reset();
    again = io.openInput(fileName);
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
  return LoadResult::kLoaded;
}

}  // namespace vudezo
