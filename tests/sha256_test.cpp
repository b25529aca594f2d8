// SHA-256: the published test vectors, messages at the padding boundaries, and the same digest
// whatever pieces the message arrives in.
#include "io/sha256.h"

#include <gtest/gtest.h>

#include <istream>
#include <sstream>
#include <string>

namespace vudezo {
namespace {

std::string DigestOf(const std::string& message) {
  Sha256 sha;
  sha.Update(message);
  return Sha256::Hex(sha.Finish());
}

struct Vector {
  const char* why;
  std::string message;
  const char* digest;
};

const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"one block", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"56 bytes: the length needs a second block",
     "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"112 bytes",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
     "opqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"55 bytes: the last that pads in one block", std::string(55, 'a'),
     "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"63 bytes", std::string(63, 'a'),
     "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {"64 bytes: a whole block, padding alone in the next", std::string(64, 'a'),
     "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"a million bytes", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, PublishedVectors) {
  for (const auto& v : kVectors) EXPECT_EQ(DigestOf(v.message), v.digest) << v.why;
}

// Pieces of every size from 1 to 130 bytes, so that each offset into the pending block meets
// each way of filling it.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 1000; ++i) message += static_cast<char>(i * 7 + 3);
  const std::string whole = DigestOf(message);
  for (size_t piece = 1; piece <= 130; ++piece) {
    Sha256 sha;
    for (size_t at = 0; at < message.size(); at += piece) sha.Update(message.substr(at, piece));
    EXPECT_EQ(Sha256::Hex(sha.Finish()), whole) << piece;
  }
}

TEST(Sha256, FinishStartsAfresh) {
  Sha256 sha;
  sha.Update("something else");
  sha.Finish();
  sha.Update("abc");
  EXPECT_EQ(Sha256::Hex(sha.Finish()), kVectors[1].digest);
}

TEST(Sha256, OfAStreamLongerThanItsBuffer) {
  std::istringstream in(std::string(1000000, 'a'));
  Sha256::Digest digest{};
  ASSERT_TRUE(Sha256::OfStream(in, digest));
  EXPECT_EQ(Sha256::Hex(digest), kVectors[7].digest);
}

// A reader that stops early (at a HEX end record) still gets the digest of the whole input, and
// of an input whose first part it read from a copy.
TEST(DigestingInput, HashesWhatIsReadAndWhatIsLeft) {
  const std::string text = std::string(100000, 'a') + std::string(900000, 'a');
  std::stringbuf source(text);
  DigestingInput digesting(&source);
  std::istream in(&digesting);
  std::string first(70000, '\0');
  ASSERT_TRUE(in.read(&first[0], 70000));
  EXPECT_EQ(first, text.substr(0, 70000));
  EXPECT_EQ(Sha256::Hex(digesting.Finish()), kVectors[7].digest);

  std::stringbuf copy(text.substr(0, 100000));
  std::stringbuf rest(text.substr(100000));
  DigestingInput split(&copy);
  std::istream again(&split);
  std::string some(5, '\0');
  ASSERT_TRUE(again.read(&some[0], 5));
  EXPECT_EQ(Sha256::Hex(split.Finish(&rest)), kVectors[7].digest);
}

}  // namespace
}  // namespace vudezo
