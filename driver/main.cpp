// The vudezo executable: the run driver over the real console and files.
#include <iostream>

#include "driver/run.h"

int main(int argc, char** argv) {
  vudezo::Io io = vudezo::Io::Standard(std::cout);
  int status = vudezo::Run(argc, argv, io);
  std::cout.flush();
  return status;
}
