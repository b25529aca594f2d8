// The programming sequences, statement by statement, at their edges: empty images, pages that
// end the image, high addresses, the smallest and largest page sizes and the wait forms.
#include "programmer/programmer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "svf/svf_file.h"
#include "tests/support/hex_text.h"
#include "tests/support/memory_io.h"
#include "writer/frame.h"

namespace vudezo {
namespace {

using testing::HexImage;
using testing::MemoryIo;

class ProgrammerTest : public ::testing::Test {
 protected:
  // Runs `body` on a programmer holding `hex` as its image (none when empty) and returns the
  // statements it wrote, one per element.
  template <typename Body>
  std::vector<std::string> Statements(const std::string& hex, Body body) {
    MemoryIo mem;
    Programmer jtag(mem.io);
    jtag.SizeScanBuffers(pageSize);
    if (!hex.empty()) {
      mem.files["image.hex"] = hex;
      EXPECT_EQ(jtag.Load_Hex_Image("image.hex", 1 << 20), LoadResult::kLoaded);
    }
    SvfFile svf;
    svf.Set_Comment_Level(0);
    svf.Open(mem.io.createOutput("out.svf"));
    FileHeader header;
    header.banner = kBanner;
    header.commandLine = "x";
    EXPECT_TRUE(jtag.Open_Svf(svf, header));
    mem.console.str("");
    jtag.Leave_Prog_Mode();  // a marker: its statements end the frame
    body(jtag);
    jtag.Leave_Prog_Mode();
    EXPECT_TRUE(jtag.Close_Svf());
    EXPECT_TRUE(svf.Commit());
    EXPECT_EQ(mem.console.str(), "") << "level 0 prints nothing";
    std::vector<std::string> lines;
    std::string text = mem.Output("out.svf");
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      lines.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    // Between the two markers (7 statements each).
    auto first = std::find(lines.begin(), lines.end(), "SDR 1 TDI(0);");
    auto last = std::find(first + 1, lines.end(), "SDR 1 TDI(0);");
    return std::vector<std::string>(first + 1, last - 6);
  }
  int32_t pageSize = 4;
};

size_t Count(const std::vector<std::string>& lines, const std::string& s) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), s));
}

TEST_F(ProgrammerTest, EmptyImageWritesOnlyTheOpenings) {
  // A file that holds only an end-of-file record gives an image of 2 bytes, so the empty image
  // is the one before any load.
  using V = std::vector<std::string>;
  for (FlashMode mode : {FlashMode::kSerial, FlashMode::kPageLoad, FlashMode::kPageLoadBytes}) {
    EXPECT_EQ(Statements("",
                         [&](Programmer& p) {
                           p.Prog_Flash({mode, 7, WaitForm::kSeconds, {0, 0, 1, 0}, 4});
                         }),
              (V{"SIR 4 TDI(5);", "SDR 15 TDI(2310);"}));
    EXPECT_EQ(Statements("", [&](Programmer& p) { p.Verify_Flash(mode, 4); }),
              (V{"SIR 4 TDI(5);", "SDR 15 TDI(2302);"}));
  }
  EXPECT_EQ(Statements("", [](Programmer& p) { p.Prog_EEPROM(13, WaitForm::kSeconds, 4); }),
            (V{"SIR 4 TDI(5);", "SDR 15 TDI(2311);"}));
  EXPECT_EQ(Statements("", [](Programmer& p) { p.Verify_EEPROM(); }),
            (V{"SIR 4 TDI(5);", "SDR 15 TDI(2303);"}));
}

TEST_F(ProgrammerTest, PageSizeTwoMakesEveryWordAPage) {
  pageSize = 2;
  std::string hex = HexImage({0x11, 0x22, 0x33, 0x44});
  auto prog = Statements(hex, [](Programmer& p) {
    p.Prog_Flash({FlashMode::kSerial, 7, WaitForm::kSeconds, {0, 0, 0, 0}, 2});
  });
  EXPECT_EQ(Count(prog, "SDR 15 TDI(3500);"), 2u);
  EXPECT_EQ(Count(prog, "RUNTEST 7E-3 SEC;"), 2u);
  auto read = Statements(hex, [](Programmer& p) { p.Verify_Flash(FlashMode::kPageLoad, 2); });
  EXPECT_EQ(Count(read, "SDR 24 TDI(ffffff) TDO(2211ff) MASK(ffff00);"), 1u);
  EXPECT_EQ(Count(read, "SDR 24 TDI(ffffff) TDO(4433ff) MASK(ffff00);"), 1u);
}

// The statement after the first occurrence of `a` directly followed by `b`.
std::vector<std::string>::const_iterator After(const std::vector<std::string>& lines,
                                               const std::string& a, const std::string& b) {
  for (auto it = lines.begin(); it + 1 < lines.end(); ++it) {
    if (*it == a && *(it + 1) == b) return it + 2;
  }
  return lines.end();
}

TEST_F(ProgrammerTest, HighWordAddressIsSentOncePerSerialPage) {
  pageSize = 8;
  // Byte address 0x0280 is word 0x0140, the first word of a page of four.
  std::string hex = HexImage({1, 2, 3, 4, 5, 6, 7, 8}, 0x0280);
  auto prog = Statements(hex, [](Programmer& p) {
    p.Prog_Flash({FlashMode::kSerial, 7, WaitForm::kSeconds, {0, 0, 0, 0}, 8});
  });
  auto at = After(prog, "SDR 15 TDI(0701);", "SDR 15 TDI(0340);");
  ASSERT_NE(at, prog.end());
  // The page's other words send only their low address bytes.
  // Word 0x140's data and latch commands, then three words of six commands each.
  ASSERT_GE(prog.end() - at, 5 + 3 * 6);
  std::vector<std::string> page(at, at + 5 + 3 * 6);
  EXPECT_EQ(Count(page, "SDR 15 TDI(0341);"), 1u);
  EXPECT_EQ(Count(page, "SDR 15 TDI(0343);"), 1u);
  EXPECT_EQ(Count(page, "SDR 15 TDI(0701);"), 0u);
  EXPECT_EQ(*at, "SDR 15 TDI(1301);");
  EXPECT_EQ(*(at + 1), "SDR 15 TDI(1702);");
  // Verification sends the high byte for every word: words 0x100 to 0x143.
  auto read = Statements(hex, [](Programmer& p) { p.Verify_Flash(FlashMode::kSerial, 8); });
  EXPECT_EQ(Count(read, "SDR 15 TDI(0701);"), 0x44u);
}

TEST_F(ProgrammerTest, PageLoadChainSwitchOffOnlyWithDevicesInTheChain) {
  std::string hex = HexImage({1, 2, 3, 4});
  auto none = Statements(hex, [](Programmer& p) {
    p.Prog_Flash({FlashMode::kPageLoad, 7, WaitForm::kSeconds, {4, 8, 0, 0}, 4});
  });
  EXPECT_EQ(Count(none, "HIR 0;"), 0u);
  auto after = Statements(hex, [](Programmer& p) {
    p.Prog_Flash({FlashMode::kPageLoadBytes, 7, WaitForm::kSeconds, {4, 0, 1, 0}, 4});
  });
  EXPECT_EQ(Count(after, "HIR 0;"), 1u);
  EXPECT_EQ(Count(after, "HIR 4 TDI(f);"), 1u);
  EXPECT_EQ(Count(after, "HDR 1 TDI(0);"), 1u);
  auto serial = Statements(hex, [](Programmer& p) {
    p.Prog_Flash({FlashMode::kSerial, 7, WaitForm::kSeconds, {4, 0, 1, 0}, 4});
  });
  EXPECT_EQ(Count(serial, "HIR 0;"), 0u);
}

TEST_F(ProgrammerTest, PagesLargerThanThreeHundredBytesFit) {
  pageSize = 512;
  std::vector<uint8_t> bytes(512);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  std::string hex = HexImage(bytes);
  auto prog = Statements(hex, [](Programmer& p) {
    p.Prog_Flash({FlashMode::kPageLoad, 7, WaitForm::kSeconds, {0, 0, 0, 0}, 512});
  });
  auto read = Statements(hex, [](Programmer& p) { p.Verify_Flash(FlashMode::kPageLoad, 512); });
  std::string all;
  for (auto& s : read) all += s;
  EXPECT_NE(all.find("SDR 4104 TDI("), std::string::npos);
  // The first page byte, 00, stands right before the uncompared byte: "...0100ff) MASK(".
  EXPECT_NE(all.find("0100ff) MASK("), std::string::npos);
  EXPECT_NE(all.find("ff00);"), std::string::npos);
}

TEST_F(ProgrammerTest, EepromPages) {
  std::string hex = HexImage({0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  // Page size 1: every byte a page of its own, written with the page commands.
  auto one = Statements(hex, [](Programmer& p) { p.Prog_EEPROM(13, WaitForm::kSeconds, 1); });
  EXPECT_EQ(Count(one, "SDR 15 TDI(7700);"), 6u);
  EXPECT_EQ(Count(one, "SDR 15 TDI(3100);"), 6u);
  EXPECT_EQ(Count(one, "RUNTEST 13E-3 SEC;"), 6u);
  // A page size above 255 is taken whole: one page, one wait.
  auto big = Statements(hex, [](Programmer& p) { p.Prog_EEPROM(13, WaitForm::kSeconds, 260); });
  EXPECT_EQ(Count(big, "RUNTEST 13E-3 SEC;"), 1u);
  // Byte-wise: each byte its own address, write commands and wait.
  auto bytes = Statements(hex, [](Programmer& p) { p.Prog_EEPROM(13, WaitForm::kTdo, 0); });
  EXPECT_EQ(Count(bytes, "SDR 15 TDI(3100);"), 6u);
  EXPECT_EQ(Count(bytes, "SDR 15 TDI(3300) TDO(0200) MASK(0200);"), 6u);
  EXPECT_EQ(Count(bytes, "SDR 15 TDI(7700);"), 0u);
}

TEST_F(ProgrammerTest, EepromAddressesAboveTwoHundredFiftyFive) {
  std::string hex = HexImage({0xAB, 0xCD}, 0x0123);
  auto prog = Statements(hex, [](Programmer& p) { p.Prog_EEPROM(13, WaitForm::kSeconds, 8); });
  // Page 0x0120..0x0127 holds 0x0123 and 0x0124; 0x0122 is filler and is programmed too.
  // Pages 0x100 to 0x120 send the high byte 01, once each.
  EXPECT_EQ(Count(prog, "SDR 15 TDI(0701);"), 5u);
  auto page = After(prog, "SDR 15 TDI(0701);", "SDR 15 TDI(0320);");
  ASSERT_NE(page, prog.end());
  // 0x120's data and latch commands (4), then five commands for each of 0x121 and 0x122.
  ASSERT_GE(prog.end() - page, 4 + 2 * 5 + 1);
  EXPECT_EQ(*(page + 4 + 2 * 5), "SDR 15 TDI(0323);");
  auto read = Statements(hex, [](Programmer& p) { p.Verify_EEPROM(); });
  auto at = After(read, "SDR 15 TDI(0701);", "SDR 15 TDI(0323);");
  ASSERT_NE(at, read.end());
  EXPECT_EQ(*at, "SDR 15 TDI(3323);");
  EXPECT_EQ(*(at + 2), "SDR 15 TDI(3300) TDO(00ab) MASK(00ff);");
}

TEST_F(ProgrammerTest, FusesLockAndSignatureKeepToTheirBits) {
  using V = std::vector<std::string>;
  auto sig = Statements("", [](Programmer& p) { p.Verify_Signature(0xFFA1B2C3); });
  EXPECT_EQ(Count(sig, "SDR 15 TDI(3300) TDO(00a1) MASK(00ff);"), 1u);
  EXPECT_EQ(Count(sig, "SDR 15 TDI(3300) TDO(00c3) MASK(00ff);"), 1u);
  auto zero = Statements("", [](Programmer& p) { p.Verify_Signature(0); });
  EXPECT_EQ(Count(zero, "SDR 15 TDI(3300) TDO(0000) MASK(00ff);"), 3u);

  auto two =
      Statements("", [](Programmer& p) { p.Prog_Fuses(0xEE0A5B6C, 5, WaitForm::kSeconds, 2); });
  EXPECT_EQ(two,
            (V{"SIR 4 TDI(5);", "SDR 15 TDI(2340);", "SDR 15 TDI(135b);", "SDR 15 TDI(3700);",
               "SDR 15 TDI(3500);", "SDR 15 TDI(3700);", "SDR 15 TDI(3700);", "RUNTEST 5E-3 SEC;",
               "SDR 15 TDI(136c);", "SDR 15 TDI(3300);", "SDR 15 TDI(3100);", "SDR 15 TDI(3300);",
               "SDR 15 TDI(3300);", "RUNTEST 5E-3 SEC;"}));
  auto three = Statements("", [](Programmer& p) { p.Prog_Fuses(0x0A5B6C, 5, WaitForm::kTdo, 3); });
  EXPECT_EQ(three[2], "SDR 15 TDI(130a);");
  EXPECT_EQ(Count(three, "SDR 15 TDI(3b00) TDO(0200) MASK(0200);"), 1u);
  EXPECT_EQ(Count(three, "SDR 15 TDI(3700) TDO(0200) MASK(0200);"), 1u);
  EXPECT_EQ(Count(three, "SDR 15 TDI(3300) TDO(0200) MASK(0200);"), 1u);
  auto verify = Statements("", [](Programmer& p) { p.Verify_Fuses(0x0A5B6C, 0xFF00CFCF, 3); });
  EXPECT_EQ(verify, (V{"SIR 4 TDI(5);", "SDR 15 TDI(2304);", "SDR 15 TDI(3a00);",
                       "SDR 15 TDI(3f00) TDO(000a) MASK(0000);", "SDR 15 TDI(3e00);",
                       "SDR 15 TDI(3f00) TDO(005b) MASK(00cf);", "SDR 15 TDI(3200);",
                       "SDR 15 TDI(3300) TDO(006c) MASK(00cf);"}));

  EXPECT_EQ(Statements("", [](Programmer& p) { p.Prog_LockBits(0x00, 5, WaitForm::kSeconds); })[2],
            "SDR 15 TDI(13c0);");
  EXPECT_EQ(Statements("", [](Programmer& p) { p.Prog_LockBits(0xFF, 5, WaitForm::kSeconds); })[2],
            "SDR 15 TDI(13ff);");
  EXPECT_EQ(Statements("", [](Programmer& p) { p.Verify_LockBits(0x3C, 0x3F); }).back(),
            "SDR 15 TDI(3700) TDO(003c) MASK(003f);");
}

TEST_F(ProgrammerTest, ChipEraseWaitForms) {
  using V = std::vector<std::string>;
  const V erase = {"SIR 4 TDI(5);", "SDR 15 TDI(2380);", "SDR 15 TDI(3180);", "SDR 15 TDI(3380);",
                   "SDR 15 TDI(3380);"};
  auto with = [&](const char* last) {
    V v = erase;
    v.push_back(last);
    return v;
  };
  EXPECT_EQ(Statements("", [](Programmer& p) { p.Chip_Erase(15, WaitForm::kSeconds); }),
            with("RUNTEST 15E-3 SEC;"));
  EXPECT_EQ(Statements("", [](Programmer& p) { p.Chip_Erase(15000, WaitForm::kTck); }),
            with("RUNTEST 15000 TCK;"));
  EXPECT_EQ(Statements("", [](Programmer& p) { p.Chip_Erase(15, WaitForm::kTdo); }),
            with("SDR 15 TDI(3380) TDO(0200) MASK(0200);"));
}

// The lines of `lines` that begin with one of `starts`.
std::vector<std::string> Only(const std::vector<std::string>& lines,
                              std::initializer_list<const char*> starts) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    for (const char* start : starts) {
      if (line.rfind(start, 0) == 0) kept.push_back(line);
    }
  }
  return kept;
}

TEST_F(ProgrammerTest, FieldAloneIsWrittenInTheBytesOrPagesThatHoldItAndComparedAlone) {
  // A field of two bytes at 3, over words 1 and 2 and two flash pages of 4 bytes; and then two
  // EEPROM bytes. Only its bytes are loaded into EEPROM and compared; flash pages are loaded
  // whole, 0xFF beside the field.
  using V = std::vector<std::string>;
  const auto field = [](Programmer& p) { p.Load_Field_Image(3, {0xA1, 0xA2}); };
  EXPECT_EQ(
      Only(Statements("",
                      [&](Programmer& p) {
                        field(p);
                        p.Prog_Flash({FlashMode::kSerial, 7, WaitForm::kSeconds, {0, 0, 0, 0}, 4});
                      }),
           {"SDR 15 TDI(03", "SDR 15 TDI(13", "SDR 15 TDI(17"}),
      (V{"SDR 15 TDI(0300);", "SDR 15 TDI(13ff);", "SDR 15 TDI(17ff);", "SDR 15 TDI(0301);",
         "SDR 15 TDI(13ff);", "SDR 15 TDI(17a1);", "SDR 15 TDI(0302);", "SDR 15 TDI(13a2);",
         "SDR 15 TDI(17ff);"}));
  EXPECT_EQ(
      Only(Statements("",
                      [&](Programmer& p) {
                        field(p);
                        p.Verify_Flash(FlashMode::kSerial, 4);
                      }),
           {"SDR 15 TDI(03", "SDR 15 TDI(36", "SDR 15 TDI(37"}),
      (V{"SDR 15 TDI(0301);", "SDR 15 TDI(3600) TDO(00ff) MASK(0000);",
         "SDR 15 TDI(3700) TDO(00a1) MASK(00ff);", "SDR 15 TDI(0302);",
         "SDR 15 TDI(3600) TDO(00a2) MASK(00ff);", "SDR 15 TDI(3700) TDO(00ff) MASK(0000);"}));
  EXPECT_EQ(Only(Statements("",
                            [&](Programmer& p) {
                              field(p);
                              p.Verify_Flash(FlashMode::kPageLoadBytes, 4);
                            }),
                 {"SDR 8 "}),
            (V{"SDR 8 TDI(ff) TDO(ff) MASK(00);", "SDR 8 TDI(ff) TDO(ff) MASK(00);",
               "SDR 8 TDI(ff) TDO(ff) MASK(00);", "SDR 8 TDI(ff) TDO(a1) MASK(ff);",
               "SDR 8 TDI(ff) TDO(a2) MASK(ff);", "SDR 8 TDI(ff) TDO(ff) MASK(00);",
               "SDR 8 TDI(ff) TDO(ff) MASK(00);", "SDR 8 TDI(ff) TDO(ff) MASK(00);"}));
  for (int32_t eepromPages : {0, 2}) {
    SCOPED_TRACE(eepromPages);
    const V writes = Only(Statements("",
                                     [&](Programmer& p) {
                                       field(p);
                                       p.Prog_EEPROM(13, WaitForm::kSeconds, eepromPages);
                                     }),
                          {"SDR 15 TDI(03", "SDR 15 TDI(13", "RUNTEST"});
    const V pages = {"SDR 15 TDI(0303);", "SDR 15 TDI(13a1);", "RUNTEST 13E-3 SEC;",
                     "SDR 15 TDI(0304);", "SDR 15 TDI(13a2);", "RUNTEST 13E-3 SEC;"};
    EXPECT_EQ(writes, pages) << "bytes 3 and 4 lie in two pages of 2, and are two bytes";
  }
  EXPECT_EQ(
      Only(Statements("",
                      [&](Programmer& p) {
                        field(p);
                        p.Verify_EEPROM();
                      }),
           {"SDR 15 TDI(3300) TDO"}),
      (V{"SDR 15 TDI(3300) TDO(00a1) MASK(00ff);", "SDR 15 TDI(3300) TDO(00a2) MASK(00ff);"}));
  // An image given afterwards is covered whole again.
  EXPECT_EQ(
      Only(Statements("",
                      [&](Programmer& p) {
                        field(p);
                        p.Use_Image({0x11, 0x22});
                        p.Verify_EEPROM();
                      }),
           {"SDR 15 TDI(3300) TDO"}),
      (V{"SDR 15 TDI(3300) TDO(0011) MASK(00ff);", "SDR 15 TDI(3300) TDO(0022) MASK(00ff);"}));
}

}  // namespace
}  // namespace vudezo
