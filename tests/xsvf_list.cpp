// xsvf_list: the command listing of an XSVF file, for the golden and replay scripts.
//   xsvf_list FILE                 one command a line, with its fields
//   xsvf_list --offsets FILE       the same, each line led by the command's byte offset
//   xsvf_list --longest FILE       the length in bits of the longest shift of the file
//   xsvf_list --section N FILE     the text of the last XCOMMENT before byte offset N
//   xsvf_list --player NAME FILE   nothing when the file fits the player of -jNAME, else what
//                                  does not (status 1)
// Exit status 1 when the file is not well formed (the listing then ends with the error), 2 for
// a usage error or a file that cannot be read.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/support/xsvf_decode.h"

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[1] : "";
  const bool known = (argc == 2) || (argc == 3 && (mode == "--offsets" || mode == "--longest")) ||
                     (argc == 4 && (mode == "--section" || mode == "--player"));
  if (!known) {
    std::cerr << "usage: xsvf_list [--offsets | --longest | --section OFFSET | --player NAME] "
                 "FILE\n";
    return 2;
  }
  const char* path = argv[argc - 1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "xsvf_list: cannot open " << path << "\n";
    return 2;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const vudezo::testing::XsvfListing listing = vudezo::testing::DecodeXsvf(bytes);
  if (mode == "--player") {
    const std::string misfit = vudezo::testing::CheckForPlayer(listing, argv[2]);
    if (!misfit.empty()) std::cout << misfit << "\n";
    return misfit.empty() ? 0 : 1;
  }
  if (mode == "--longest") {
    std::cout << listing.longestShift << "\n";
  } else if (mode == "--section") {
    const unsigned long long before = std::strtoull(argv[2], nullptr, 10);
    std::string section;
    for (const auto& c : listing.commands) {
      if (c.offset >= before) break;
      // The fields of a comment are its text in quotes.
      if (c.name == "XCOMMENT") section = c.fields.substr(1, c.fields.size() - 2);
    }
    std::cout << section << "\n";
  } else if (mode == "--offsets") {
    for (const auto& c : listing.commands) {
      std::cout << c.offset << " " << c.name << (c.fields.empty() ? "" : " ") << c.fields << "\n";
    }
    if (!listing.error.empty()) std::cout << "error: " << listing.error << "\n";
  } else {
    std::cout << listing.Text();
  }
  return listing.error.empty() ? 0 : 1;
}
