// Shared by the archive tests: scratch folders, raw file access, folder snapshots and
// archives written with minizip directly (hostile ones included).
#pragma once

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"

namespace mv::test {

namespace stdfs = std::filesystem;

// Goes through the path's UTF-16 form, so names beyond ASCII become GBK.
inline std::string Gbk(const stdfs::path& p) { return Utf16ToGbk(p.u16string()); }

// A folder of its own under the system temp folder, named from two random_device draws so that
// concurrent runs do not collide. It and everything in it are removed when the object is
// destroyed.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = stdfs::temp_directory_path() /
            ("mv_zip_test_" + std::to_string(random()) + std::to_string(random()));
    stdfs::create_directories(path_);
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    stdfs::remove_all(path_, ec);
  }
  // Copying is deleted so that only one object owns, and removes, the folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const stdfs::path& path() const { return path_; }

 private:
  stdfs::path path_;
};

inline void WriteBytes(const stdfs::path& p, std::string_view bytes) {
  // Binary mode, so bytes are written without newline translation; an existing file is truncated.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline int64_t MtimeOf(const stdfs::path& p) {
  // Converts file_clock to the system clock and then to whole seconds, so sub-second differences
  // do not count.
  auto t = std::chrono::file_clock::to_sys(stdfs::last_write_time(p));
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Everything under a folder: relative path -> content ("<dir>" for folders) and mtime.
inline std::map<std::string, std::pair<std::string, int64_t>> Snapshot(const stdfs::path& root) {
  std::map<std::string, std::pair<std::string, int64_t>> out;
  if (!stdfs::exists(root)) return out;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    // generic_string gives forward slashes, so keys are the same on every platform.
    std::string rel = stdfs::relative(e.path(), root).generic_string();
    // Folder times are not part of what an archive carries back.
    if (e.is_directory()) {
      out[rel] = {"<dir>", 0};
    } else {
      std::string bytes = ReadBytes(e.path());
      // A seed of 0 is zlib's initial CRC value, the same one Crc below gets from crc32(0,
      // nullptr, 0).
      uLong crc =
          crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
      // Comparing two snapshots shows any file added, removed, resized, rewritten or retimed.
      out[rel] = {std::to_string(bytes.size()) + " bytes, crc " + std::to_string(crc),
                  MtimeOf(e.path())};
    }
  }
  return out;
}

// One archive entry for WriteRawArchive.
struct RawEntry {
  std::string name;
  std::string data;
  // When set, the entry's header claims this size and CRC whatever the data is.
  bool lie = false;
  uint64_t claimed_size = 0;
  uLong claimed_crc = 0;
  // General purpose flag bit 11: the name is UTF-8, as other tools mark it.
  bool utf8_name = false;
};

// A negative window size makes raw deflate with no zlib header, the form a zip entry stores.
// deflateBound sizes the buffer for the worst case, so a single Z_FINISH call finishes the stream.
// EXPECT rather than ASSERT is used because gtest's ASSERT works only in functions returning void.
inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline void WriteRawArchive(const stdfs::path& path, const std::vector<RawEntry>& entries) {
  zipFile zf = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const RawEntry& e : entries) {
    zip_fileinfo info{};
    // A fixed date, so the archive's bytes do not depend on when the test runs.
    info.dosDate = 0x52A57000;
    if (e.lie) {
      std::string packed = RawDeflate(e.data);
      // raw=1 means minizip stores the already deflated bytes as given.
      ASSERT_EQ(zipOpenNewFileInZip2_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, 6, 1, 0),
                ZIP_OK);
      ASSERT_EQ(zipWriteInFileInZip(zf, packed.data(), static_cast<unsigned>(packed.size())),
                ZIP_OK);
      // Writes the claimed size and CRC into the headers in place of the real ones, making a
      // deliberately inconsistent entry.
      ASSERT_EQ(zipCloseFileInZipRaw64(zf, e.claimed_size, e.claimed_crc), ZIP_OK);
    } else {
      // Passed as the flag base, so only this bit is added to what minizip sets itself.
      uLong flags = e.utf8_name ? 1u << 11 : 0;
      ASSERT_EQ(zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, 6, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                        Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags, 0),
                ZIP_OK);
      ASSERT_EQ(zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())),
                ZIP_OK);
      ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
  }
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

inline uLong Crc(const std::string& s) {
  return crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(s.data()),
               static_cast<uInt>(s.size()));
}

// A target folder with something of the user's in it, to see that it stays as it was.
inline void MakeTarget(const stdfs::path& target) {
  // A data file and a picture file, whose contents a Snapshot before and after can compare.
  stdfs::create_directories(target / "Picture");
  WriteBytes(target / "Mv.edb", "the user's phrases");
  WriteBytes(target / "Picture" / "1.gif", "GIF89a");
}

}  // namespace mv::test
