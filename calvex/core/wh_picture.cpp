#include "calvex/core/wh_picture.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "files/files.h"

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
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw PictureError("无法初始化 zlib 解压");
  z.next_in = reinterpret_cast<Bytef*>(stream.data() + 4);
  z.avail_in = static_cast<uInt>(stream.size() - 4);
  const std::size_t want = static_cast<std::size_t>(length);
  char chunk[65536];
  int rc = Z_OK;
  while (out.size() < want) {
    const std::size_t room = std::min(sizeof chunk, want - out.size());
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = static_cast<uInt>(room);
    const uInt inBefore = z.avail_in;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, room - z.avail_out);
    const bool progress = z.avail_in != inBefore || z.avail_out != room;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR || (rc == Z_OK && !progress)) break;  // the input ran out
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string why = z.msg ? z.msg : ("zlib 错误 " + std::to_string(rc));
      inflateEnd(&z);
      throw PictureError("压缩图片文件已损坏：" + why);
    }
  }
  inflateEnd(&z);
  if (out.size() < want)
    throw PictureError("压缩图片文件已损坏：长度字段为 " + std::to_string(want) +
                       " 字节，数据只解压出 " + std::to_string(out.size()) + " 字节");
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
