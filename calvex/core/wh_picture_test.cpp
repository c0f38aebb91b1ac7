#include "calvex/core/wh_picture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>


namespace calvex {
namespace {

std::string LengthField(std::int32_t n) {
  std::string s(4, '\0');
  const auto u = static_cast<std::uint32_t>(n);
  for (int k = 0; k < 4; ++k) s[k] = static_cast<char>((u >> (8 * k)) & 0xFF);
  return s;
}

std::string Deflate(const std::string& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  out.resize(n);
  return out;
}

std::string SomeBytes(std::size_t n) {
  std::mt19937 rng(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 16);  // compressible
  return s;
}

TEST(WhPicture, RoundTripKeepsEveryByte) {
  for (std::size_t n : {std::size_t{1}, std::size_t{1000}, std::size_t{300000}}) {
    const std::string original = SomeBytes(n);
    std::string s = original;
    CompressPicture(s);
    EXPECT_EQ(s.substr(0, 4), LengthField(static_cast<std::int32_t>(n)));
    EXPECT_EQ(s.substr(4), Deflate(original));  // one zlib stream, default level
    ExpandPicture(s);
    EXPECT_EQ(s, original);
  }
}

TEST(WhPicture, EmptyBitmapExpandsToEmptyStream) {
  std::string s;
  CompressPicture(s);
  EXPECT_EQ(s.substr(0, 4), LengthField(0));
  ExpandPicture(s);
  EXPECT_TRUE(s.empty());
  std::string bare = LengthField(0);
  ExpandPicture(bare);
  EXPECT_TRUE(bare.empty());
}

TEST(WhPicture, InflatesExactlyTheStatedLength) {
  const std::string data = SomeBytes(5000);
  std::string s = LengthField(100) + Deflate(data);
  ExpandPicture(s);
  EXPECT_EQ(s, data.substr(0, 100));
}

TEST(WhPicture, BadFilesAreClearErrors) {
  const std::string data = SomeBytes(5000);
  const std::string z = Deflate(data);
  struct Case {
    const char* what;
    std::string file;
    const char* mentions;
  } cases[] = {
      {"no length field", "\x10\x00", "长度字段"},
      {"negative length", LengthField(-1) + z, "负数"},
      {"most negative length", LengthField(INT32_MIN) + z, "负数"},
      {"length beyond the stream", LengthField(5001) + z, "5001"},
      {"huge length, small stream", LengthField(INT32_MAX) + z, "2147483647"},
      {"stream cut short", LengthField(5000) + z.substr(0, z.size() / 2), "5000"},
      {"no stream", LengthField(10), "10"},
      {"not zlib", LengthField(10) + "this is not a zlib stream", "损坏"},
  };
  for (const Case& c : cases) {
    std::string s = c.file;
    try {
      ExpandPicture(s);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const PictureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace calvex
