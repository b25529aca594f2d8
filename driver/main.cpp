// The vudezo executable: the run driver over the real console and files.
#include <ostream>

#include "driver/run.h"
#include "io/output_file.h"
#include "io/platform.h"

int main(int argc, char** argv) {
  vudezo::platform::Process process(argc, argv);
  // Standard output through a buffer that a stop signal writes out before the run ends.
  const auto console = vudezo::StandardConsole();
  vudezo::Io io = vudezo::Io::Standard(*console);
  int status = vudezo::Run(process.argc(), process.argv(), io);
  console->flush();
  return status;
}
