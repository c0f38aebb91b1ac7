// Replacing a package of several volumes.
//
// A reader follows the volume breaks from the package file: the package
// file names the second volume, that one the third, and so on. The package
// file is therefore the only name that has to change atomically; the
// volumes of the new package are written under numbers that no present
// file and no volume of the old package uses:
//
//   1. A journal "<package>.volumes~" lists the later volumes of the old
//      package and of the new one (and their temporaries); it is written
//      through a temporary, synced, and renamed into place.
//   2. The new package's later volumes are written, each through a
//      temporary, synced and renamed to its number. Nothing names them yet.
//   3. The new package file is written beside the old one, synced and
//      renamed over it: from here on readers follow the new volumes.
//   4. The old package's later volumes are removed, then the journal.
//
// Killed before step 3, the old package file still names only old volumes,
// all untouched; killed after it, the new package file names only new
// volumes, all complete. Either way a reader sees one package whole. The
// next Finish for the same package finds the journal and first removes the
// listed files that the package as it now stands does not use.
#include "brevar/store/package_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <set>
#include <stdexcept>

#include "platform/files/files.h"
#include "brevar/store/backup_file.h"
#include "brevar/store/lzrw1kh.h"
#include "platform/text/text.h"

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

namespace {

constexpr char kVolumePrefix[] = "NEXT:DISK";
// A volume break record (length and "NEXT:DISKnnn"); also room enough for
// the package's end mark.
constexpr std::size_t kBreakBytes = 4 + 12;

}  // namespace

void PackageWriter::StartVolume() {
  Volume v;
  AppendInt32(v.bytes, static_cast<std::int32_t>(title_.size()));
  v.bytes += title_;
  AppendInt32(v.bytes, 0);  // total data size, filled in by Finish
  AppendInt32(v.bytes, 0);
  volumes_.push_back(std::move(v));
}

void PackageWriter::BreakVolume() {
  // The number is set by Finish, once the names in use are known.
  AppendInt32(volumes_.back().bytes, 12);
  volumes_.back().bytes += "NEXT:DISK000";
  StartVolume();
  // A reader that restores the entry written last goes on with the first
  // entry of the next volume as its continuation: it gets one under the
  // same name. When the break cuts the entry, the rest of its data follows
  // there; when the break falls after it, its continuation is empty.
  if (!lastHead_.empty()) volumes_.back().bytes += lastHead_;
}

void PackageWriter::AddUnits(std::string_view name, std::uint32_t date, PackMethod method,
                             const std::vector<std::string>& units) {
  std::string head;
  AppendInt32(head, static_cast<std::int32_t>(name.size()));
  head += name;
  AppendInt32(head, static_cast<std::int32_t>(date));
  std::size_t from = 0;
  bool continued = false;  // the head is in the volume already (after a cut)
  for (;;) {
    Volume& v = volumes_.back();
    std::size_t to = units.size();
    if (volumeSize_ > 0) {
      // The head, the segment's tag and end, and room for what follows it.
      std::uint64_t size = v.bytes.size() + (continued ? 0 : head.size()) + 8 + kBreakBytes;
      to = from;
      while (to < units.size() &&
             (size + units[to].size() <= volumeSize_ || (!v.holdsData && to == from))) {
        size += units[to].size();
        ++to;
      }
      if (!continued && v.holdsData && to == from && (to < units.size() || size > volumeSize_)) {
        // Nothing of this entry fits after what the volume holds.
        BreakVolume();
        volumes_.back().bytes += Segment(lastMethod_, {}, 0, 0);
        continue;
      }
    }
    if (!continued) v.bytes += head;
    v.bytes += Segment(method, units, from, to);
    if (to > from) v.holdsData = true;
    lastHead_ = head;
    lastMethod_ = method;
    if (to >= units.size()) return;
    from = to;
    BreakVolume();  // the entry goes on under the same name
    continued = true;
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

namespace {

void ReadHeader(ArchiveStream& in) {
  std::int32_t l, total, unused;
  if (!in.ReadInt32(l) || l < 0 || !in.Skip(static_cast<std::uint32_t>(l)) ||
      !in.ReadInt32(total) || !in.ReadInt32(unused))
    throw BackupError("Cannot read archive");
}

fs::path FolderOf(const fs::path& path) {
  return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// The name of volume `number` of the package: its extension replaced by the
// three digits.
fs::path VolumeName(const fs::path& package, int number) {
  char ext[16];
  std::snprintf(ext, sizeof ext, ".%03d", number);
  fs::path p = package;
  p.replace_extension(ext);
  return p;
}

// The number of a file name that names a volume of the package (the
// package's stem, ".", three digits; ASCII letters in any case); 0 for
// other names.
int VolumeNumber(const fs::path& package, const std::string& fileName) {
  const std::string stem = package.stem().string();
  if (fileName.size() != stem.size() + 4 ||
      !text::EqualsIgnoreAsciiCase(std::string_view(fileName).substr(0, stem.size()), stem) ||
      fileName[stem.size()] != '.')
    return 0;
  int n = 0;
  for (std::size_t i = stem.size() + 1; i < fileName.size(); ++i) {
    if (fileName[i] < '0' || fileName[i] > '9') return 0;
    n = n * 10 + (fileName[i] - '0');
  }
  return n;
}

// Syncs a folder, so that the renames and removals in it last.
void SyncFolder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

fs::path JournalOf(const fs::path& package) {
  fs::path j = package;
  j += ".volumes~";
  return j;
}

// Finishes what a killed Finish left: removes the files its journal lists
// that the package as it stands does not use, then the journal.
void FinishPendingSwitch(const fs::path& package) {
  const fs::path journal = JournalOf(package);
  std::error_code ec;
  if (!fs::exists(journal, ec)) return;
  const fs::path dir = FolderOf(package);
  std::set<fs::path> inUse;
  for (const fs::path& v : PackageVolumes(package)) inUse.insert(v.filename());
  const std::string list = files::ReadFile(journal);
  for (std::size_t pos = 0; pos < list.size();) {
    std::size_t end = list.find('\n', pos);
    if (end == std::string::npos) end = list.size();
    const fs::path name = list.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty() || name.has_parent_path() || inUse.count(name)) continue;
    fs::remove(dir / name, ec);
  }
  SyncFolder(dir);
  fs::remove(journal, ec);
  SyncFolder(dir);
}

}  // namespace

std::vector<fs::path> PackageVolumes(const fs::path& path) {
  std::vector<fs::path> volumes;
  ArchiveStream in;
  if (!in.OpenFile(path)) return volumes;
  volumes.push_back(path);
  TBackupFile skipper;
  int volume = 1;
  try {
    ReadHeader(in);
    for (;;) {
      std::int32_t n;
      if (!in.ReadInt32(n) || n == 0) break;
      if (n < 0) continue;
      const unsigned char* p = in.Take(static_cast<std::uint32_t>(n));
      if (!p) break;
      const std::string_view name(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
      if (name.substr(0, sizeof kVolumePrefix - 1) == kVolumePrefix) {
        const std::string digits(name.substr(9, 3));
        int next = digits.size() == 3 ? 0 : -1;
        for (char ch : digits) next = ch >= '0' && ch <= '9' && next >= 0 ? next * 10 + (ch - '0') : -1;
        if (next <= volume) break;
        fs::path found = files::FindEntry(FolderOf(path), VolumeName(path, next).filename().string());
        if (found.empty() || !in.OpenFile(found)) break;
        volumes.push_back(found);
        volume = next;
        ReadHeader(in);
        continue;
      }
      std::int32_t date;
      if (!in.ReadInt32(date)) break;
      skipper.ReadEntryData(in, nullptr, false);
    }
  } catch (const BackupError&) {
  }
  return volumes;
}

std::vector<fs::path> PackageWriter::Finish() {
  const fs::path dir = FolderOf(path_);
  FinishPendingSwitch(path_);

  // The later volumes take the lowest numbers that neither a file in the
  // folder nor the old package uses, in rising order (a reader refuses a
  // break to a number not above the current volume's).
  const std::vector<fs::path> old = PackageVolumes(path_);
  std::set<int> taken;
  for (const fs::path& v : old) taken.insert(VolumeNumber(path_, v.filename().string()));
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    taken.insert(VolumeNumber(path_, it->path().filename().string()));
  std::vector<fs::path> paths{path_};
  int number = 1;
  for (std::size_t i = 1; i < volumes_.size(); ++i) {
    do ++number;
    while (taken.count(number));
    if (number > 999) throw std::runtime_error("too many volumes for " + path_.string());
    paths.push_back(VolumeName(path_, number));
    // The break that ends the volume before names this one.
    std::string& before = volumes_[i - 1].bytes;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", number);
    before.replace(before.size() - 3, 3, digits, 3);
  }

  for (std::size_t i = 0; i < volumes_.size(); ++i) {
    std::string& bytes = volumes_[i].bytes;
    if (i + 1 == volumes_.size()) AppendInt32(bytes, 0);  // end of the package
    // The total data size sits after the title.
    std::string total;
    AppendInt32(total, static_cast<std::int32_t>(std::min<std::uint64_t>(totalData_, 0x7FFFFFFF)));
    bytes.replace(4 + title_.size(), 4, total);
  }

  const fs::path journal = JournalOf(path_);
  const bool switching = old.size() > 1 || paths.size() > 1;
  if (switching) {
    std::string list;
    auto listLater = [&](const std::vector<fs::path>& set) {
      for (std::size_t i = 1; i < set.size(); ++i) {
        const std::string name = set[i].filename().string();
        list += name + "\n" + name + ".tmp~\n";
      }
    };
    listLater(old);
    listLater(paths);
    files::WriteFileAtomic(journal, list);
    SyncFolder(dir);
  }
  for (std::size_t i = 1; i < volumes_.size(); ++i) files::WriteFileAtomic(paths[i], volumes_[i].bytes);
  SyncFolder(dir);
  files::WriteFileAtomic(path_, volumes_[0].bytes);  // the switch
  SyncFolder(dir);
  if (switching) {
    for (std::size_t i = 1; i < old.size(); ++i) fs::remove(old[i], ec);
    SyncFolder(dir);
    fs::remove(journal, ec);
    SyncFolder(dir);
  }
  return paths;
}

}  // namespace store
