// Writes content packages in the layout TBackupFile reads (see
// backup_file.h): entries stored as EC2 (zlib blocks of at most 16384
// bytes, stored blocks where zlib does not help) or ECS (LZRW1-KH chunks),
// optionally split into volumes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace store {

enum class PackMethod { Ec2, Ecs };

// The EC2 entry data of `data` (tag, blocks, end block).
std::string EncodeEc2(std::string_view data);
// The ECS entry data of `data` (tag, T, chunks).
std::string EncodeEcs(std::string_view data);

class PackageWriter {
 public:
  // Files are written by Finish: `path`, and for a split package the
  // volumes path.002, path.003, ...
  explicit PackageWriter(std::filesystem::path path, std::string title = "bkpack");

  // Largest size of one volume file; 0 (the default) writes one file. An
  // entry is cut between blocks or chunks, so a volume may exceed the size
  // by one block.
  void SetVolumeSize(std::uint64_t bytes) { volumeSize_ = bytes; }

  // Adds an entry under a GBK name (a path part is kept as given).
  void Add(std::string_view gbkName, std::string_view data, std::uint32_t dosDateTime,
           PackMethod method);
  // Adds the "FILE:LIST" entry, which readers never restore.
  void AddFileList(std::string_view listing, std::uint32_t dosDateTime);
  // Writes the package (each file through a temporary and a rename) and
  // returns the paths written.
  std::vector<std::filesystem::path> Finish();

 private:
  struct Volume {
    std::string bytes;
  };
  void StartVolume();
  void AddUnits(std::string_view name, std::uint32_t date, PackMethod method,
                const std::vector<std::string>& units);

  std::filesystem::path path_;
  std::string title_;
  std::uint64_t volumeSize_ = 0;
  std::uint64_t totalData_ = 0;
  std::vector<Volume> volumes_;
};

// Little-endian int32 appended to out.
void AppendInt32(std::string& out, std::int32_t v);

}  // namespace store
