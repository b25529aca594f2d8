// xsvf_list FILE: the command listing of an XSVF file, for the golden and replay scripts. Exit
// status 1 when the file is not well formed (the listing then ends with the error).
// xsvf_list --longest FILE prints only the length in bits of the file's longest shift.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "xsvf_decode.h"

int main(int argc, char** argv) {
  bool longest = argc == 3 && std::string(argv[1]) == "--longest";
  if (argc != 2 && !longest) {
    std::cerr << "usage: xsvf_list [--longest] FILE\n";
    return 2;
  }
  std::ifstream in(argv[argc - 1], std::ios::binary);
  if (!in) {
    std::cerr << "xsvf_list: cannot open " << argv[argc - 1] << "\n";
    return 2;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vudezo::testing::XsvfListing listing = vudezo::testing::DecodeXsvf(bytes);
  if (longest) {
    std::cout << listing.longestShift << "\n";
  } else {
    std::cout << listing.Text();
  }
  return listing.error.empty() ? 0 : 1;
}
