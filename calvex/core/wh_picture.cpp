#include "calvex/core/wh_picture.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/files/files.h"

namespace calvex {

void CompressPicture(std::string& stream) {
  if (stream.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw PictureError("图片太大，无法压缩：超过2 GB");
  uLongf bound = compressBound(static_cast<uLong>(stream.size()));
  std::string out(4 + bound, '\0');
  const std::uint32_t n = static_cast<std::uint32_t>(stream.size());
  for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((n >> (8 * k)) & 0xFF);
  int rc = compress2(reinterpret_cast<Bytef*>(out.data() + 4), &bound,
                     reinterpret_cast<const Bytef*>(stream.data()),
                     static_cast<uLong>(stream.size()), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) throw PictureError("图片压缩失败（zlib 错误 " + std::to_string(rc) + "）");
  out.resize(4 + bound);
  stream.swap(out);
}

namespace {

// Inflates the zlib stream of a *.wh file (what follows its length field)
// into at most `want` bytes: into out when it is given, else through a
// scratch buffer that keeps nothing. Stops early when the stream ends or
// its input runs out. Returns how many bytes came out; throws PictureError
// for a damaged stream.
std::size_t InflateUpTo(const std::string& file, std::size_t want, Bytef* out) {
  std::vector<Bytef> scratch(out ? 0 : 65536);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw PictureError("无法初始化 zlib 解压");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()) + 4);
  z.avail_in = static_cast<uInt>(file.size() - 4);
  std::size_t done = 0;
  while (done < want) {
    const std::size_t room = std::min<std::size_t>(65536, want - done);
    z.next_out = out ? out + done : scratch.data();
    z.avail_out = static_cast<uInt>(room);
    const uInt inBefore = z.avail_in;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = room - z.avail_out;
    done += got;
    const bool progress = z.avail_in != inBefore || got != 0;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR || (rc == Z_OK && !progress)) break;  // the input ran out
    if (rc != Z_OK) {
      std::string why = z.msg ? z.msg : ("zlib 错误 " + std::to_string(rc));
      inflateEnd(&z);
      throw PictureError("压缩图片文件已损坏：" + why);
    }
  }
  inflateEnd(&z);
  return done;
}

}  // namespace

void ExpandPicture(std::string& stream) {
  if (stream.size() < 4) throw PictureError("压缩图片文件太短：缺少长度字段");
  std::uint32_t u = 0;
  for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(stream[k])) << (8 * k);
  const std::int32_t length = static_cast<std::int32_t>(u);
  if (length < 0)
    throw PictureError("压缩图片文件已损坏：长度字段为负数（" + std::to_string(length) + "）");
  std::string out;
  if (length == 0) {
    stream.swap(out);
    return;
  }
  const std::size_t want = static_cast<std::size_t>(length);
  // The length field is only a claim: a small file may state 2 GB. The
  // stream is first inflated through a scratch buffer to learn whether it
  // yields the stated length; only then is the bitmap's memory taken, so
  // that no file makes the picture ask for more than its stream inflates to.
  const std::size_t found = InflateUpTo(stream, want, nullptr);
  if (found < want)
    throw PictureError("压缩图片文件已损坏：长度字段为 " + std::to_string(want) +
                       " 字节，数据只解压出 " + std::to_string(found) + " 字节");
  out.resize(want);
  InflateUpTo(stream, want, reinterpret_cast<Bytef*>(out.data()));
  stream.swap(out);
}

std::string ReadWhFile(const std::filesystem::path& path) {
  std::string data = files::ReadFile(path);
  try {
    ExpandPicture(data);
  } catch (const PictureError& e) {
    throw PictureError(std::string(e.what()) + "：" + path.string());
  }
  return data;
}

}  // namespace calvex
