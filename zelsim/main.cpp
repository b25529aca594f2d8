// The zelsim executable over the real console and files.
#include <iostream>

#include "io/io.h"
#include "zelsim/sim.h"

int main(int argc, char** argv) {
  vudezo::Io io = vudezo::Io::Standard(std::cout);
  int status = zelsim::RunZelsim(argc, argv, io);
  std::cout.flush();
  return status;
}
