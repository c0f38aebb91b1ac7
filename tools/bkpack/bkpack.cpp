// bkpack: makes, lists and unpacks the handbook's content packages.
//
//   bkpack create PACKAGE [--ecs] [--scramble] [--title TEXT] [--volume-size BYTES] [FILE...]
//   bkpack list PACKAGE
//   bkpack extract PACKAGE NAME [OUTDIR] [--unscramble]
//   bkpack unscramble SRC DST
//
// Names inside packages are GBK; on the command line and on disk they are
// UTF-8.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "brevar/store/backup_file.h"
#include "brevar/store/package_writer.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;
using namespace store;

namespace {

// Help text. Usage sends it to standard error; main sends it to standard output. The tests look in
// it for every command and option name, and for the phrase "extension replaced".
const char kHelp[] =
    "bkpack - content packages of the handbook (bkdata\\ii|dd|hh|mm<key>.dat)\n"
    "\n"
    "  bkpack create PACKAGE [--ecs] [--scramble] [--title TEXT] [--volume-size BYTES] [FILE...]\n"
    "      Writes PACKAGE holding each FILE under its file name (no FILE: an\n"
    "      empty package). Entries are\n"
    "      stored as EC2 (zlib blocks) by default, or as ECS (LZRW1-KH chunks)\n"
    "      with --ecs. --scramble XORs each file with the product key first,\n"
    "      as pictures and data tables are shipped. A FILE written as\n"
    "      DISKPATH=NAME is stored under NAME (which may repeat a name).\n"
    "      --volume-size splits the package into volumes of at most BYTES\n"
    "      (more only where a single block or chunk does not fit): PACKAGE, then\n"
    "      PACKAGE with its extension replaced by a three-digit number (pk.dat,\n"
    "      pk.002, pk.003, ...). A package is replaced whole: its new volumes\n"
    "      take numbers that no present file uses, and a reader finds the old\n"
    "      package or the new one complete even when bkpack is killed.\n"
    "  bkpack list PACKAGE\n"
    "      Prints one line per entry: name, DOS date and time, stored size,\n"
    "      original size and tag. Volume breaks and skipped slots are shown; an\n"
    "      entry that goes on from the volume before is marked (continued).\n"
    "  bkpack extract PACKAGE NAME [OUTDIR] [--unscramble]\n"
    "      Restores the entry NAME (the last one if it occurs twice) into\n"
    "      OUTDIR (default: the current folder), as the handbook does;\n"
    "      --unscramble then XORs it with the product key in place.\n"
    "  bkpack unscramble SRC DST\n"
    "      Writes DST as SRC XORed with the product key (the same operation\n"
    "      scrambles and unscrambles).\n";

// Prints the optional problem and then the help. It returns 2, the exit code for a misused command
// line, and callers return that result directly.
int Usage(const char* problem) {
  if (problem) std::cerr << "bkpack: " << problem << "\n\n";
  std::cerr << kHelp;
  return 2;
}

// The date sits in the high 16 bits and the time in the low 16. The date holds the year since 1980
// in bits 9 to 15, the month in 5 to 8 and the day in 0 to 4. The time holds the hour in 11 to 15,
// the minute in 5 to 10 and the seconds halved in 0 to 4. A stored 15 therefore prints as 30, and
// odd seconds never appear.
std::string DosText(std::uint32_t v) {
  char buf[32];
  const unsigned d = v >> 16, t = v & 0xFFFF;
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", (d >> 9) + 1980, (d >> 5) & 15,
                d & 31, t >> 11, (t >> 5) & 63, (t & 31) * 2);
  return buf;
}

int Create(std::vector<std::string> args) {
  if (args.empty()) return Usage("create needs a package name");
  const fs::path package = args[0];
  bool ecs = false, scramble = false;
  std::string title = "bkpack";
  std::uint64_t volumeSize = 0;
  std::vector<std::string> inputs;
  // Options may stand anywhere after the package name. Every word that does not start with "--" is
  // an input.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--ecs") {
      ecs = true;
    } else if (a == "--scramble") {
      scramble = true;
    } else if (a == "--title" && i + 1 < args.size()) {
      title = text::Utf8ToGbk(args[++i]);
    } else if (a == "--volume-size" && i + 1 < args.size()) {
      // stoull throws on text that is not a number. main catches the exception and exits with 1.
      volumeSize = std::stoull(args[++i]);
    } else if (a.rfind("--", 0) == 0) {
      return Usage(("unknown option " + a).c_str());
    } else {
      inputs.push_back(a);
    }
  }
  // The writer gets its volume size before the first entry is added. Finish completes the package
  // after the last Add.
  PackageWriter writer(package, title);
  writer.SetVolumeSize(volumeSize);
  for (const std::string& in : inputs) {
    fs::path diskPath = in;
    std::string name = fs::path(in).filename().string();
    // The split is at the first '=', so "a.bmp=b=c.bmp" reads a.bmp and stores it as b=c.bmp.
    // Without '=', the name is the path's last part, so inputs from two folders with one file name
    // are both stored under that name.
    const auto eq = in.find('=');
    if (eq != std::string::npos) {
      diskPath = in.substr(0, eq);
      name = in.substr(eq + 1);
    }
    std::string data = files::ReadFile(diskPath);
    // Scrambling happens before packing, so the entry holds scrambled bytes. extract returns them
    // scrambled unless --unscramble is given.
    if (scramble) ScrambleBytes(reinterpret_cast<unsigned char*>(data.data()), data.size());
    struct stat st;
    // The entry's date is the file's modification time. When stat fails, time 0 is converted
    // instead.
    const std::uint32_t date =
        stat(diskPath.c_str(), &st) == 0 ? UnixToDosDateTime(st.st_mtime) : UnixToDosDateTime(0);
    writer.Add(text::Utf8ToGbk(name), data, date, ecs ? PackMethod::Ecs : PackMethod::Ec2);
  }
  writer.Finish();
  return 0;
}

int List(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("list needs one package");
  fs::path volumePath = args[0];
  ArchiveStream in;
  if (!in.OpenFile(volumePath)) {
    std::cerr << "bkpack: cannot open " << volumePath.string() << "\n";
    return 1;
  }
  // Reads a volume header: a length-prefixed title, which is skipped, then two 32-bit values that
  // are not used here. A negative length or a short file throws, and main turns that into exit 1.
  auto header = [&] {
    std::int32_t l, total, unused;
    if (!in.ReadInt32(l) || l < 0 || !in.Skip(static_cast<std::uint32_t>(l)) ||
        !in.ReadInt32(total) || !in.ReadInt32(unused))
      throw BackupError("Cannot read archive");
  };
  header();
  TBackupFile sizer;
  int volume = 1;  // the package file itself
  bool continued = false;  // the entry read next goes on from the volume before
  // Each record starts with a 32-bit name length. 0 ends the package, a negative value is a slot
  // with nothing after it, and a positive value is followed by that many name bytes.
  for (;;) {
    std::int32_t n;
    if (!in.ReadInt32(n)) throw BackupError("Stream read error");
    if (n == 0) break;
    if (n < 0) {
      std::cout << "(skipped slot " << n << ")\n";
      continue;
    }
    const unsigned char* p = in.Take(static_cast<std::uint32_t>(n));
    if (!p) throw BackupError("Stream read error");
    const std::string name(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    // A name starting with NEXT:DISK is a volume break, not an entry. The three characters after
    // the prefix number the next volume.
    if (name.rfind("NEXT:DISK", 0) == 0) {
      const std::string digits = name.substr(9, 3);
      std::cout << "(volume break: continues in ." << digits << ")\n";
      // As the reader does: the number must be three digits above the
      // current volume's, so that volumes cannot loop.
      int number = digits.size() == 3 ? 0 : -1;
      // Any non-digit, or fewer than three characters, leaves -1, so "NEXT:DISK0x2" and a bare
      // "NEXT:DISK" both fail. From volume 1, "NEXT:DISK001" gives 1 and fails too, while
      // "NEXT:DISK002" moves on to volume 2.
      for (char ch : digits) number = number >= 0 && ch >= '0' && ch <= '9' ? number * 10 + (ch - '0') : -1;
      if (number <= volume) {
        sizer.ReportArchiveError(kErrorReadFile);
        return 1;
      }
      volume = number;
      fs::path next = volumePath;
      // The extension is swapped for the digits, so pk.dat continues in pk.002 beside it.
      next.replace_extension("." + digits);
      if (!in.OpenFile(next)) {
        std::cerr << "bkpack: volume " << next.string() << " is missing\n";
        return 1;
      }
      volumePath = next;
      // Every volume starts with its own header, which must be read before its first record.
      header();
      continued = true;
      continue;
    }
    std::int32_t date;
    if (!in.ReadInt32(date)) throw BackupError("Stream read error");
    const std::uint64_t start = in.Position();
    char tag[5] = {};
    // Copies the first four data bytes through a zero-length Take so the stream does not move past
    // them, because ReadEntryData must start at start. The fifth byte stays zero, so the tag
    // prints as text cut at its first zero byte, and "EC2" followed by a zero prints as EC2.
    if (in.Remaining() >= 4) std::memcpy(tag, in.Take(0) , 4);
    std::string original;
    EntryTarget sink(&original);
    // The entry is decoded in full only to learn its original size. The stored size printed below
    // is how far the stream moved over the entry data.
    sizer.ReadEntryData(in, &sink, true);
    sink.Flush();
    if (sizer.errorNumber() != kNoError) {
      std::cout << text::GbkToUtf8(name) << "  (damaged: " << ArchiveErrorMessage(sizer.errorNumber())
                << ")\n";
      return 1;
    }
    std::cout << text::GbkToUtf8(name) << "  " << DosText(static_cast<std::uint32_t>(date)) << "  "
              << (in.Position() - start) << "  " << original.size() << "  " << tag
              << (continued ? "  (continued)" : "") << "\n";
    // Only the first entry after a volume break is marked as continued.
    continued = false;
  }
  return 0;
}

int Extract(const std::vector<std::string>& args) {
  // --unscramble is accepted in any position. The remaining words are PACKAGE, NAME and an
  // optional OUTDIR.
  std::vector<std::string> pos;
  bool unscramble = false;
  for (const auto& a : args) {
    if (a == "--unscramble")
      unscramble = true;
    else
      pos.push_back(a);
  }
  if (pos.size() < 2 || pos.size() > 3) return Usage("extract needs PACKAGE NAME [OUTDIR]");
  const std::string gbkName = text::Utf8ToGbk(pos[1]);
  // The check runs on the GBK form of the name. A name holding a separator or a parent reference
  // is refused with exit 2 before anything is read.
  if (!files::IsSafeName(gbkName)) {
    std::cerr << "bkpack: " << pos[1] << " is not a plain file name\n";
    return 2;
  }
  const fs::path outDir = pos.size() == 3 ? fs::path(pos[2]) : fs::path(".");
  const fs::path target = outDir / pos[1];
  TBackupFile reader;
  if (!fs::exists(pos[0])) {
    std::cerr << "bkpack: " << pos[0] << " does not exist\n";
    return 1;
  }
  if (!reader.RestoreNamedFile(pos[0], target)) return 1;
  // A name that is absent still lets RestoreNamedFile return true. The missing target file is what
  // shows that the entry is not in the package.
  if (!fs::exists(target)) {
    std::cerr << "bkpack: " << pos[1] << " is not in " << pos[0] << "\n";
    return 1;
  }
  // Source and destination are the same path, so the restored file is XORed in place.
  if (unscramble) UnscrambleFile(target, target);
  std::cout << target.string() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
    std::cout << kHelp;
    // With no arguments, the help goes to standard output but the exit code is still 2. An
    // explicit help word exits 0.
    return args.empty() ? 2 : 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  // Any exception from a command ends in exit 1 with its message. Examples are a BackupError from
  // an unreadable header or stoull's error on a bad volume size.
  try {
    if (command == "create") return Create(args);
    if (command == "list") return List(args);
    if (command == "extract") return Extract(args);
    if (command == "unscramble") {
      if (args.size() != 2) return Usage("unscramble needs SRC DST");
      if (!fs::exists(args[0])) {
        std::cerr << "bkpack: " << args[0] << " does not exist\n";
        return 1;
      }
      UnscrambleFile(args[0], args[1]);
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "bkpack: " << e.what() << "\n";
    return 1;
  }
  return Usage(("unknown command " + command).c_str());
}
