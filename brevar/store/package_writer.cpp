#include "store/package_writer.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

#include "files/files.h"
#include "store/backup_file.h"
#include "store/lzrw1kh.h"

namespace store {

namespace fs = std::filesystem;

void AppendInt32(std::string& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  out.push_back(static_cast<char>(u & 0xFF));
  out.push_back(static_cast<char>((u >> 8) & 0xFF));
  out.push_back(static_cast<char>((u >> 16) & 0xFF));
  out.push_back(static_cast<char>((u >> 24) & 0xFF));
}

namespace {

// EC2 blocks, each with its length: a zlib stream when it is smaller than
// the bytes, else the bytes stored under a negative length.
std::vector<std::string> Ec2Units(std::string_view data) {
  std::vector<std::string> units;
  std::vector<unsigned char> z(compressBound(kMaxBlockBytes));
  for (std::size_t pos = 0; pos < data.size(); pos += kMaxBlockBytes) {
    const std::size_t n = std::min<std::size_t>(kMaxBlockBytes, data.size() - pos);
    uLongf zlen = static_cast<uLongf>(z.size());
    const int ret = compress2(z.data(), &zlen, reinterpret_cast<const Bytef*>(data.data() + pos),
                              static_cast<uLong>(n), Z_DEFAULT_COMPRESSION);
    std::string unit;
    if (ret == Z_OK && zlen < n) {
      AppendInt32(unit, static_cast<std::int32_t>(zlen));
      unit.append(reinterpret_cast<const char*>(z.data()), zlen);
    } else {
      AppendInt32(unit, -static_cast<std::int32_t>(n));
      unit.append(data.substr(pos, n));
    }
    units.push_back(std::move(unit));
  }
  return units;
}

std::vector<std::string> EcsUnits(std::string_view data) {
  std::vector<std::string> units;
  for (std::size_t pos = 0; pos < data.size(); pos += kChunkInputBytes) {
    const std::size_t n = std::min<std::size_t>(kChunkInputBytes, data.size() - pos);
    const std::string chunk =
        EncodeLzrw1khChunk(reinterpret_cast<const unsigned char*>(data.data() + pos), n);
    std::string unit;
    AppendInt32(unit, static_cast<std::int32_t>(chunk.size()));
    unit += chunk;
    units.push_back(std::move(unit));
  }
  return units;
}

std::string Segment(PackMethod method, const std::vector<std::string>& units, std::size_t from,
                    std::size_t to) {
  std::string out;
  if (method == PackMethod::Ec2) {
    out.append("EC2", 4);
    for (std::size_t i = from; i < to; ++i) out += units[i];
    AppendInt32(out, 0);
  } else {
    out.append("ECS", 4);
    std::uint64_t t = 0;
    for (std::size_t i = from; i < to; ++i) t += units[i].size();
    AppendInt32(out, static_cast<std::int32_t>(t));
    for (std::size_t i = from; i < to; ++i) out += units[i];
  }
  return out;
}

}  // namespace

std::string EncodeEc2(std::string_view data) {
  const auto units = Ec2Units(data);
  return Segment(PackMethod::Ec2, units, 0, units.size());
}

std::string EncodeEcs(std::string_view data) {
  const auto units = EcsUnits(data);
  return Segment(PackMethod::Ecs, units, 0, units.size());
}

PackageWriter::PackageWriter(fs::path path, std::string title)
    : path_(std::move(path)), title_(std::move(title)) {
  StartVolume();
}

void PackageWriter::StartVolume() {
  Volume v;
  AppendInt32(v.bytes, static_cast<std::int32_t>(title_.size()));
  v.bytes += title_;
  AppendInt32(v.bytes, 0);  // total data size, filled in by Finish
  AppendInt32(v.bytes, 0);
  volumes_.push_back(std::move(v));
}

void PackageWriter::AddUnits(std::string_view name, std::uint32_t date, PackMethod method,
                             const std::vector<std::string>& units) {
  std::string head;
  AppendInt32(head, static_cast<std::int32_t>(name.size()));
  head += name;
  AppendInt32(head, static_cast<std::int32_t>(date));
  std::size_t from = 0;
  for (;;) {
    std::string& bytes = volumes_.back().bytes;
    // Take as many units as fit in this volume, at least one.
    std::size_t to = from;
    std::uint64_t size = bytes.size() + head.size() + 8 + 4;
    if (volumeSize_ > 0) {
      while (to < units.size() && (to == from || size + units[to].size() <= volumeSize_)) {
        size += units[to].size();
        ++to;
      }
    } else {
      to = units.size();
    }
    bytes += head;
    bytes += Segment(method, units, from, to);
    if (to >= units.size()) return;
    from = to;
    // Volume break: the entry goes on under the same name in the next file.
    char breakName[16];
    std::snprintf(breakName, sizeof breakName, "NEXT:DISK%03d",
                  static_cast<int>(volumes_.size() + 1) % 1000);
    AppendInt32(bytes, 12);
    bytes.append(breakName, 12);
    StartVolume();
  }
}

void PackageWriter::Add(std::string_view gbkName, std::string_view data, std::uint32_t date,
                        PackMethod method) {
  if (gbkName.empty()) throw std::invalid_argument("package entry without a name");
  if (data.size() > 0x7FFF0000u) throw std::invalid_argument("package entry too large");
  totalData_ += data.size();
  AddUnits(gbkName, date, method, method == PackMethod::Ec2 ? Ec2Units(data) : EcsUnits(data));
}

void PackageWriter::AddFileList(std::string_view listing, std::uint32_t date) {
  AddUnits("FILE:LIST", date, PackMethod::Ec2, Ec2Units(listing));
}

std::vector<fs::path> PackageWriter::Finish() {
  std::vector<fs::path> written;
  for (std::size_t i = 0; i < volumes_.size(); ++i) {
    std::string& bytes = volumes_[i].bytes;
    if (i + 1 == volumes_.size()) AppendInt32(bytes, 0);  // end of the package
    // The total data size sits after the title.
    std::string total;
    AppendInt32(total, static_cast<std::int32_t>(std::min<std::uint64_t>(totalData_, 0x7FFFFFFF)));
    bytes.replace(4 + title_.size(), 4, total);
    fs::path p = path_;
    if (i > 0) {
      char ext[8];
      std::snprintf(ext, sizeof ext, ".%03d", static_cast<int>(i + 1) % 1000);
      p.replace_extension(ext);
    }
    files::WriteFileAtomic(p, bytes);
    written.push_back(p);
  }
  return written;
}

}  // namespace store
