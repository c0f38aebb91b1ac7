/*
 * Checks the chunk decoder and encoder with GoogleTest. Hand-built chunks cover stored data, runs,
 * literals, overlapping copies, control word reloads and damaged input. A seeded random test
 * builds valid chunks group by group, then cuts or damages some of them, and requires
 * DecodeLzrw1khChunk to match plain::PlainDecode in both its return value and its output bytes.
 * The encoder test sends varied inputs through EncodeLzrw1khChunk and back through Decode.
 */
#include "brevar/store/lzrw1kh.h"
#include "brevar/store/lzrw1kh_plain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace store {
namespace {

using Bytes = std::vector<unsigned char>;

// Fills out with 0xEE up to cap before decoding. On success out is shrunk to the returned length;
// on -1 it keeps all cap bytes.
long Decode(const Bytes& chunk, Bytes& out, std::size_t cap = kMaxChunkBytes) {
  out.assign(cap, 0xEE);
  const long n = DecodeLzrw1khChunk(chunk.data(), chunk.size(), out.data(), cap);
  if (n >= 0) out.resize(static_cast<std::size_t>(n));
  return n;
}

TEST(Lzrw1khDecode, StoredChunkIsItsRemainingBytes) {
  Bytes out;
  ASSERT_EQ(Decode({0x80, 'a', 'b', 0x00, 0xFF}, out), 4);
  EXPECT_EQ(out, (Bytes{'a', 'b', 0x00, 0xFF}));
  // A flag byte with nothing after it is a valid stored chunk of zero bytes.
  ASSERT_EQ(Decode({0x80}, out), 0);
}

TEST(Lzrw1khDecode, RunWithZeroCountWritesSixteenCopies) {
  // control 0x8000: first item is a copy/run item; b0 = 0, b1 = 0, b2 = 0.
  Bytes out;
  ASSERT_EQ(Decode({0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 'x'}, out), 16);
  EXPECT_EQ(out, Bytes(16, 'x'));
  // (b1 & 15) * 256 + b2 + 16 copies.
  ASSERT_EQ(Decode({0x40, 0x80, 0x00, 0x00, 0x01, 0x02, 'y'}, out), 256 + 2 + 16);
  EXPECT_EQ(out, Bytes(274, 'y'));
}

TEST(Lzrw1khDecode, LiteralsCopiesAndControlWordReload) {
  // "abc" literals, then a copy of 5 bytes from offset 3 (overlapping).
  Bytes out;
  // Control 0x1000 makes items 0 to 2 literals and item 3 a copy. The bytes 0x00 0x32 give offset
  // 0 * 16 + 3 = 3 and length 2 + 3 = 5. Because the copy reads bytes it has just written, "abc"
  // grows to "abcabcab".
  ASSERT_EQ(Decode({0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x32}, out), 8);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcabcab");
  // 16 literals under the first control word, a new word, one more literal.
  Bytes chunk = {0x40, 0x00, 0x00};
  for (int i = 0; i < 16; ++i) chunk.push_back(static_cast<unsigned char>('A' + i));
  chunk.insert(chunk.end(), {0x80, 0x00, 0x01, 0x01});  // copy: offset 16, 4 bytes
  // The first control word is used up by the 16 literals, so the decoder must read the word 0x80
  // 0x00 before the copy item.
  ASSERT_EQ(Decode(chunk, out), 20);
  EXPECT_EQ(std::string(out.begin(), out.end()), "ABCDEFGHIJKLMNOPABCD");
}

TEST(Lzrw1khDecode, DamagedChunksAreRejected) {
  struct Case {
    const char* what;
    Bytes chunk;
    std::size_t cap;
  };
  const std::vector<Case> cases = {
      {"empty chunk", {}, kMaxChunkBytes},
      {"control word cut off", {0x40, 0x00}, kMaxChunkBytes},
      {"copy before the output start", {0x40, 0x80, 0x00, 0x00, 0x10}, kMaxChunkBytes},
      {"copy further back than the output", {0x40, 0x40, 0x00, 'a', 0x00, 0x20}, kMaxChunkBytes},
      {"copy item cut off", {0x40, 0x80, 0x00, 0x01}, kMaxChunkBytes},
      {"run item cut off", {0x40, 0x80, 0x00, 0x00, 0x00, 0x00}, kMaxChunkBytes},
      {"run past the output limit", {0x40, 0x80, 0x00, 0x00, 0x0F, 0xFF, 'z'}, 4000},
      {"stored chunk past the limit", {0x80, 1, 2, 3}, 2},
      {"literal past the limit", {0x40, 0x00, 0x00, 'a', 'b', 'c'}, 2},
      {"control word reload cut off",
       {0x40, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x00},
       kMaxChunkBytes},
  };
  // Each case is short enough that the decoder stays on its checked per-item path. Examples: 0x00
  // 0x10 gives offset 1 with no output yet, and the run 0x0F 0xFF gives 15 * 256 + 255 + 16 = 4111
  // bytes, more than the cap of 4000.
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(Decode(c.chunk, out, c.cap), -1) << c.what;
  }
}

TEST(Lzrw1khDecode, OutputAboveTheChunkLimitIsRejected) {
  // Eight maximal runs of 4111 bytes make 32888 bytes, more than 32783.
  Bytes chunk = {0x40, 0xFF, 0x00};
  for (int i = 0; i < 8; ++i) chunk.insert(chunk.end(), {0x00, 0x0F, 0xFF, 'r'});
  Bytes out;
  EXPECT_EQ(Decode(chunk, out), -1);
  // Keeps the flag, the control word and seven runs. Decoding stops at the end of the chunk even
  // though the control word still marks an eighth item, and 7 * 4111 = 28777 bytes fit.
  chunk.resize(3 + 7 * 4);
  EXPECT_EQ(Decode(chunk, out), 7 * 4111);
}

// Random chunks of every kind of item (literal rows, copies from 1 to 4095
// bytes back, short and long runs), many cut short or with a damaged byte,
// decoded into buffers from a few bytes to the chunk limit: the decoder
// gives what the plain item-by-item reading gives.
TEST(Lzrw1khDecode, AgreesWithAPlainItemByItemReading) {
  // The seed is fixed, so the round number in a failure message replays that exact chunk.
  std::mt19937 rng(2024);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  int faults = 0, decoded = 0;
  for (int round = 0; round < 6000; ++round) {
    Bytes chunk = {0x40};
    std::size_t produced = 0;
    // Every tenth round may build up to 400 groups, which reaches the output limit; other rounds
    // build 1 to 40 groups.
    const int groups = 1 + static_cast<int>(pick(round % 10 == 0 ? 400 : 40));
    const unsigned literalShare = pick(100);
    for (int g = 0; g < groups; ++g) {
      const std::size_t at = chunk.size();
      chunk.insert(chunk.end(), {0, 0});
      unsigned control = 0;
      for (int item = 0; item < 16; ++item) {
        if (pick(100) < literalShare || produced == 0) {
          chunk.push_back(static_cast<unsigned char>(rng()));
          ++produced;
          continue;
        }
        control |= 0x8000u >> item;
        // About one item in twelve is a run. Its count field n is usually below 40 and one time in
        // eight anywhere up to the largest field, 4095, so the run adds n + 16 bytes.
        if (pick(12) == 0) {
          const unsigned n = pick(8) == 0 ? pick(4096) : pick(40);
          chunk.insert(chunk.end(), {0, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n),
                                     static_cast<unsigned char>(rng())});
          produced += n + 16;
        } else {
          // The offset bounds 7, 15 and 40 reach the decoder's byte loop, its 8-byte moves and its
          // 16-byte moves; 4095 tests the farthest offset.
          const unsigned far = pick(4) == 0 ? 4095 : pick(3) == 0 ? 7 : pick(2) == 0 ? 15 : 40;
          const unsigned offset = 1 + pick(static_cast<unsigned>(std::min<std::size_t>(far, produced)));
          const unsigned len = pick(16);
          chunk.push_back(static_cast<unsigned char>(offset >> 4));
          chunk.push_back(static_cast<unsigned char>(((offset & 15) << 4) | len));
          produced += len + 3;
        }
      }
      chunk[at] = static_cast<unsigned char>(control >> 8);
      chunk[at + 1] = static_cast<unsigned char>(control);
    }
    // Case 0 keeps 1 to all of the chunk's bytes. Case 1 XORs one byte with a value from 1 to 255,
    // so that byte always changes.
    switch (pick(4)) {
      case 0:
        chunk.resize(1 + pick(static_cast<unsigned>(chunk.size())));
        break;
      case 1:
        chunk[pick(static_cast<unsigned>(chunk.size()))] ^= static_cast<unsigned char>(1 + pick(255));
        break;
      default:
        break;
    }
    // A third of rounds use the full limit. Otherwise the cap lands near the intended output: with
    // produced = 100 it falls between 60 and 139, so some rounds fail only for lack of room.
    const std::size_t cap = pick(3) == 0 ? kMaxChunkBytes
                                         : std::min<std::size_t>(kMaxChunkBytes, produced + pick(80) - std::min<std::size_t>(produced, 40));
    Bytes want(cap + 1, 0xEE), got(cap, 0xEE);
    const long n = plain::PlainDecode(chunk.data(), chunk.size(), want.data(), cap);
    const long m = DecodeLzrw1khChunk(chunk.data(), chunk.size(), got.data(), cap);
    ASSERT_EQ(m, n) << "round " << round << ", " << chunk.size() << " bytes into " << cap;
    if (n < 0) {
      ++faults;
      continue;
    }
    ++decoded;
    // Only the first n bytes are compared, because the decoder may write past its returned length.
    ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, want.begin())) << "round " << round;
  }
  // Both outcomes came up often.
  EXPECT_GT(faults, 600);
  EXPECT_GT(decoded, 2000);
}

TEST(Lzrw1khEncode, RoundTripsAndShrinksRedundantData) {
  std::mt19937 rng(7);
  auto random = [&](std::size_t n) {
    std::string s(n, '\0');
    for (auto& ch : s) ch = static_cast<char>(rng());
    return s;
  };
  std::string text;
  while (text.size() < kChunkInputBytes) text += "M12x1.75 hexagon head bolt, grade 8.8; ";
  text.resize(kChunkInputBytes);
  // Mixes random bytes, 9000 zero bytes (longer than one maximal run) and text, so that literals,
  // runs and copies all appear in one chunk.
  std::string mixed = random(5000) + std::string(9000, '\0') + text.substr(0, 9000) + random(3);
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"empty", ""},
      {"one byte", "a"},
      {"three bytes", "abc"},
      {"short run", std::string(15, 'q')},
      {"exact run", std::string(16, 'q')},
      {"longest run and more", std::string(kChunkInputBytes, '\x07')},
      {"text", text},
      {"random", random(kChunkInputBytes)},
      {"mixed", mixed},
  };
  for (const auto& [what, in] : inputs) {
    const std::string chunk =
        EncodeLzrw1khChunk(reinterpret_cast<const unsigned char*>(in.data()), in.size());
    // A chunk is never larger than the input plus the stored flag byte; the empty input becomes
    // that flag byte alone.
    EXPECT_LE(chunk.size(), in.size() + 1) << what;
    Bytes out;
    const long n = Decode(Bytes(chunk.begin(), chunk.end()), out);
    ASSERT_EQ(n, static_cast<long>(in.size())) << what;
    EXPECT_EQ(std::string(out.begin(), out.end()), in) << what;
  }
  const std::string small =
      EncodeLzrw1khChunk(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  EXPECT_LT(small.size(), text.size() / 4);
  // inputs[7] is the random chunk. It does not shrink, so it must come back in stored form.
  const std::string stored = EncodeLzrw1khChunk(
      reinterpret_cast<const unsigned char*>(inputs[7].second.data()), kChunkInputBytes);
  EXPECT_EQ(static_cast<unsigned char>(stored[0]), 0x80);
}

}  // namespace
}  // namespace store
