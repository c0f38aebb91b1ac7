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
  // Files are written by Finish: `path`, and for a split package further
  // volumes named as path with its extension replaced by a three-digit
  // number (pk.dat, pk.002, pk.003, ... for a new package; see Finish).
  explicit PackageWriter(std::filesystem::path path, std::string title = "bkpack");

  // Largest size of one volume file; 0 (the default) writes one file.
  // Entries are cut between blocks or chunks; a volume exceeds the size only
  // when the first block or chunk it holds does not fit in it on its own.
  void SetVolumeSize(std::uint64_t bytes) { volumeSize_ = bytes; }

  // Adds an entry under a GBK name (a path part is kept as given).
  void Add(std::string_view gbkName, std::string_view data, std::uint32_t dosDateTime,
           PackMethod method);
  // Adds the "FILE:LIST" entry, which readers never restore.
  void AddFileList(std::string_view listing, std::uint32_t dosDateTime);
  // Writes the package and returns the paths of its volumes, the package
  // first. A package that exists already is replaced so that a reader,
  // also after the writer was killed at any moment, finds the old package
  // or the new one complete (see package_writer.cpp); volumes of the old
  // package that the new one does not use are removed.
  std::vector<std::filesystem::path> Finish();

 private:
  struct Volume {
    std::string bytes;
    bool holdsData = false;  // some block or chunk has been put in it
  };
  void StartVolume();
  // Ends the current volume with a break and starts the next one.
  void BreakVolume();
  void AddUnits(std::string_view name, std::uint32_t date, PackMethod method,
                const std::vector<std::string>& units);

  std::filesystem::path path_;
  std::string title_;
  std::uint64_t volumeSize_ = 0;
  std::uint64_t totalData_ = 0;
  std::vector<Volume> volumes_;
  std::string lastHead_;  // name and date of the entry written last
  PackMethod lastMethod_ = PackMethod::Ec2;
};

// The volumes of the package at path as its volume breaks name them, the
// package first; empty when it does not exist. Stops at a volume that is
// missing or cannot be walked.
std::vector<std::filesystem::path> PackageVolumes(const std::filesystem::path& path);

// Little-endian int32 appended to out.
void AppendInt32(std::string& out, std::int32_t v);

}  // namespace store
