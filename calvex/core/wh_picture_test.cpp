#include "calvex/core/wh_picture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <vector>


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

// A zlib stream of n zero bytes at the best level: about a thousandth of n.
std::string DeflatedZeros(std::size_t n) {
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::vector<Bytef> zeros(1 << 20, 0), buf(1 << 16);
  std::string out;
  for (std::size_t left = n;;) {
    const std::size_t take = std::min(left, zeros.size());
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(take);
    left -= take;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

// Runs ExpandPicture on s in a child process whose address space may grow
// only by `headroom` bytes. Returns what happened: "picture error",
// "bad_alloc", "expanded" or "other".
std::string ExpandWithHeadroom(std::string s, std::size_t headroom) {
  std::size_t pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    struct rlimit r = {limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &r) != 0) _exit(9);
    try {
      ExpandPicture(s);
      _exit(3);
    } catch (const PictureError&) {
      _exit(0);
    } catch (const std::bad_alloc&) {
      _exit(1);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "other";
  switch (WEXITSTATUS(status)) {
    case 0: return "picture error";
    case 1: return "bad_alloc";
    case 3: return "expanded";
    default: return "other";
  }
}

// A small file stating 2 GB whose stream really inflates to far more than
// the memory at hand (but less than stated) is a picture error: the stated
// length never makes the expansion take memory the stream does not fill.
TEST(WhPicture, AHugeStatedLengthIsAPictureErrorNotAnAllocation) {
  const std::string z = DeflatedZeros(std::size_t{192} << 20);
  ASSERT_LT(z.size(), 400u * 1024);
  constexpr std::size_t kHeadroom = 48u << 20;
  EXPECT_EQ(ExpandWithHeadroom(LengthField(INT32_MAX) + z, kHeadroom), "picture error");
  // The same headroom expands a picture whose stream holds what it states.
  EXPECT_EQ(ExpandWithHeadroom(LengthField(8 << 20) + DeflatedZeros(8 << 20), kHeadroom), "expanded");
  // And in this process, the message names both lengths.
  std::string s = LengthField(INT32_MAX) + z;
  try {
    ExpandPicture(s);
    ADD_FAILURE() << "no error";
  } catch (const PictureError& e) {
    EXPECT_NE(std::string(e.what()).find("2147483647"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(std::to_string(std::size_t{192} << 20)), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace calvex
