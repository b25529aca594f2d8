// The vudezo executable: the run driver over the real console and files.
#include <iostream>

#include "driver/run.h"
#include "io/platform.h"

int main(int argc, char** argv) {
  vudezo::platform::Process process(argc, argv);
  vudezo::Io io = vudezo::Io::Standard(std::cout);
  int status = vudezo::Run(process.argc(), process.argv(), io);
  std::cout.flush();
  return status;
}
