/*
 * Tests the folder archiver, the extractor, the entry-name check and the whole-folder restore.
 * Outside Windows, archives made by ZipFolder are checked by an independent reader: a small Python
 * script, run through popen, prints one line per fact. ReadWithPython parses those lines into
 * ReadArchive, and the tests compare them with values worked out here under UTC, so that DOS times
 * are known. Other tests build damaged or crafted archives with WriteRawArchive or with minizip
 * directly, and demand a result code and a snapshot that stays unchanged. The result codes seen
 * are 1 for success, 0 when an archive cannot be written or read through, and -1 for empty or
 * missing inputs.
 */
#include "core/zip.h"

#include <gtest/gtest.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive_test_util.h"
#include "core/backup.h"
#include "core/fs.h"
#include "core/text.h"
#include "platform/clock.h"
#include "tests/allowed_skip.h"

namespace mv::test {
namespace {

// Gives deterministic filler with byte values 0 to 250; the i / 13 term shifts the step of 7 by
// one every 13 bytes. With seed 1, byte 0 is 1 and byte 13 is (91 + 1 + 1) % 251 = 93.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed + i / 13) % 251);
  return s;
}

// 2021-05-05 14:03:07 UTC and neighbours: times the archives must carry through.
constexpr int64_t kTime = 1620223387;

// One file of the fixture: its path inside the data folder, its exact bytes, and the modification
// time it is given.
struct FixtureFile {
  const char* relative;  // UTF-8, "/" separated
  std::string bytes;
  int64_t mtime;
};

// A data folder as the program leaves it, plus the awkward cases: a GBK name, stored
// extensions in odd letter case, a hidden file, a nested and an empty folder.
std::vector<FixtureFile> FixtureFiles() {
  return {
      {"Mv.ini", Utf8ToGbk("[窗口位置]\r\nX坐标=100\r\nY坐标=200\r\n"), kTime},
      {"Mv.edb", Pattern(30000, 1), kTime + 2},
      {"Mv.EDT", Pattern(5000, 2), kTime + 61},
      {".hidden", "secret", kTime + 3600},
      {"Picture/Picture.ini", Utf8ToGbk("[图片]\r\n图片1=1.gif\r\n"), kTime - 86400},
      {"Picture/1.gif", "GIF89a\x01\x00\x01\x00" + Pattern(2000, 3), kTime + 1},
      {"Picture/旧备份.ZIP", "PK\x03\x04" + Pattern(4000, 4), kTime + 5},
      {"Picture/a.tgz", Pattern(100, 5), kTime + 7},
      {"Picture/sub/note.txt", "note", kTime + 9},
  };
}

void MakeFixture(const stdfs::path& root) {
  stdfs::create_directories(root / "Picture" / "sub");
  // Empty holds no file, so only this call creates it.
  stdfs::create_directories(root / "Empty");
  for (const FixtureFile& f : FixtureFiles()) {
    // The path is built through u8string so that it is read as UTF-8, whatever the narrow
    // encoding.
    stdfs::path p = root / stdfs::path(std::u8string(
                               reinterpret_cast<const char8_t*>(f.relative)));
    WriteBytes(p, f.bytes);
    // The three slots get mtime, mtime + 10 and mtime - 10. The archive test expects the first two
    // back in the extended timestamp field, and it reads the third back from the file instead of
    // assuming it.
    FileTimes times{f.mtime, f.mtime + 10, f.mtime - 10};
    ASSERT_TRUE(SetFileTimes(Gbk(p), times)) << f.relative;
  }
}

#ifndef _WIN32

// ---- The independent reader: Python's zipfile ----

struct ReadEntry {
  std::string name;  // raw bytes (GBK)
  // These are the general-purpose bit flags: 0x1 is encryption, 0x6 holds the compression-level
  // bits, and 0x800 marks a UTF-8 name.
  unsigned flags = 0;
  // 0 means stored and 8 means deflated.
  unsigned method = 0;
  std::string dos_time;  // "Y-M-D-h-m-s"
  // These are raw bytes; the reader prints - for an empty field, and Unhex turns that back into an
  // empty string.
  std::string central_extra;
  std::string local_extra;
  uint64_t size = 0;
  // This is the system that made the entry, as the central directory records it; 0 is MS-DOS.
  unsigned create_system = 0;
};

// ok is true only when the script exited with status 0; crc_ok means zipfile's testzip found no
// bad entry.
struct ReadArchive {
  bool ok = false;
  size_t comment_size = 0;
  bool crc_ok = false;
  std::vector<ReadEntry> entries;
};

// Each name is encoded back with the code page zipfile used to decode it, which recovers the
// header bytes. The local extra field is sliced from the raw file using the name and extra lengths
// at offsets 26 to 30 of the local header, because infolist gives only the central one. Each entry
// prints on one line, with hex fields and - for empty ones, so splitting on blanks keeps the
// positions.
constexpr const char* kReader = R"(import struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
raw = open(sys.argv[1], 'rb').read()
print('comment', len(z.comment))
print('crc', 'ok' if z.testzip() is None else 'bad')
for i in z.infolist():
    name = i.orig_filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
    o = i.header_offset
    n, m = struct.unpack('<HH', raw[o + 26:o + 30])
    local = raw[o + 30 + n:o + 30 + n + m]
    print('entry', name.hex(), i.flag_bits, i.compress_type, '%d-%d-%d-%d-%d-%d' % i.date_time,
          i.extra.hex() or '-', local.hex() or '-', i.file_size, i.create_system)
)";

// Turns the reader's hex back into bytes, two digits per byte; an odd last digit is ignored.
std::string Unhex(const std::string& hex) {
  if (hex == "-") return {};
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

bool HavePython() {
  // Static, so the probe runs once per process.
  static const bool have = std::system("python3 -c 'import zipfile' >/dev/null 2>&1") == 0;
  return have;
}

// The script is written into scratch and run with stderr merged into the output, so a traceback is
// reported whole on failure. Lines are dispatched by their first word and others are ignored. ok
// comes from pclose, so an archive that zipfile cannot open fails the test instead of quietly
// returning no entries.
ReadArchive ReadWithPython(const stdfs::path& archive, const stdfs::path& scratch) {
  ReadArchive out;
  stdfs::path script = scratch / "reader.py";
  WriteBytes(script, kReader);
  std::string command = "python3 '" + script.string() + "' '" + archive.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string text;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  out.ok = pclose(pipe) == 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "comment") {
      words >> out.comment_size;
    } else if (kind == "crc") {
      std::string v;
      words >> v;
      out.crc_ok = v == "ok";
    } else if (kind == "entry") {
      ReadEntry e;
      std::string name, central, local;
      words >> name >> e.flags >> e.method >> e.dos_time >> central >> local >> e.size >>
          e.create_system;
      e.name = Unhex(name);
      e.central_extra = Unhex(central);
      e.local_extra = Unhex(local);
      out.entries.push_back(e);
    }
  }
  if (!out.ok) ADD_FAILURE() << text;
  return out;
}

// Writes four bytes, least significant first, as ZIP stores numbers: 0x01020304 gives 04 03 02 01.
std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// Local time is UTC while it lives, so that the archive's DOS times (local time) are known
// values rather than ones worked out by the code under test.
class UtcLocalTime {
 public:
  // tzset makes the C library read TZ again, so local time is UTC0 from here on; the destructor
  // restores the saved value or removes the variable.
  UtcLocalTime() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  ~UtcLocalTime() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Not copyable, so the saved zone is restored exactly once.
  UtcLocalTime(const UtcLocalTime&) = delete;
  UtcLocalTime& operator=(const UtcLocalTime&) = delete;

 private:
  std::optional<std::string> saved_;
};

// The names a folder's entries must have, in the order the folder lists them: its files
// first, then each subfolder's entry followed by that subfolder's own names.
void ExpectedOrder(const std::string& folder, const std::string& prefix,
                   std::vector<std::string>* names) {
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(folder, &entries));
  for (const FolderEntry& e : entries) {
    if (!e.is_folder) names->push_back(prefix + e.name);
  }
  // Folders come in a second pass over the same listing. Each folder name gets a trailing slash
  // and goes ahead of its own contents, so the order among folders is whatever ListFolder gives.
  for (const FolderEntry& e : entries) {
    if (!e.is_folder) continue;
    names->push_back(prefix + e.name + "/");
    ExpectedOrder(JoinPath(folder, e.name), prefix + e.name + "/", names);
  }
}


TEST(ZipFolder, WritesTheArchiveFormatThatOtherReadersSee) {
  if (!HavePython()) MV_SKIP_OR_FAIL("python3", "python3 with zipfile is not available");
  UtcLocalTime utc;
  TempFolder tmp;
  stdfs::path data = tmp.path() / "Morvane";
  MakeFixture(data);
  stdfs::path archive = tmp.path() / "out" / "Mv.zip";
  // The out folder does not exist yet, so success also shows that ZipFolder makes the archive's
  // parent.
  ASSERT_EQ(ZipFolder(Gbk(data), Gbk(archive)), 1);

  ReadArchive read = ReadWithPython(archive, tmp.path());
  ASSERT_TRUE(read.ok);
  EXPECT_TRUE(read.crc_ok);
  EXPECT_EQ(read.comment_size, 0u);

  std::vector<std::string> order;
  ExpectedOrder(Gbk(data), "", &order);
  std::vector<std::string> names;
  for (const ReadEntry& e : read.entries) names.push_back(e.name);
  EXPECT_EQ(names, order);
  // The layout itself, whatever the listing order: files before folders, Picture/ ahead of
  // its contents, the GBK name as GBK bytes.
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < names.size(); ++i) at[names[i]] = i;
  // Nine files plus the folder entries Picture/, Picture/sub/ and Empty/.
  ASSERT_EQ(names.size(), 12u);
  for (const char* file : {"Mv.ini", "Mv.edb", "Mv.EDT", ".hidden"}) {
    ASSERT_TRUE(at.count(file)) << file;
    EXPECT_LT(at[file], at["Picture/"]);
    EXPECT_LT(at[file], at["Empty/"]);
  }
  std::string gbk_zip = "Picture/" + Utf8ToGbk("旧备份.ZIP");
  ASSERT_TRUE(at.count(gbk_zip));
  EXPECT_LT(at["Picture/"], at[gbk_zip]);
  EXPECT_LT(at[gbk_zip], at["Picture/sub/"]);
  // note.txt is the only entry of sub, so it follows its folder directly.
  EXPECT_EQ(at["Picture/sub/"] + 1, at["Picture/sub/note.txt"]);

  std::map<std::string, int64_t> mtime;
  // Keyed by the GBK name, as the archive's entry names are.
  for (const FixtureFile& f : FixtureFiles()) mtime[Utf8ToGbk(f.relative)] = f.mtime;
  // kTime is 2021-05-05 14:03:07 UTC; DOS times count seconds in twos.
  const std::map<std::string, std::string> dos_time = {
      {"Mv.ini", "2021-5-5-14-3-6"},
      {"Mv.edb", "2021-5-5-14-3-8"},
      {"Mv.EDT", "2021-5-5-14-4-8"},
      {".hidden", "2021-5-5-15-3-6"},
      {"Picture/Picture.ini", "2021-5-4-14-3-6"},
      {"Picture/1.gif", "2021-5-5-14-3-8"},
      {"Picture/" + Utf8ToGbk("旧备份.ZIP"), "2021-5-5-14-3-12"},
      {"Picture/a.tgz", "2021-5-5-14-3-14"},
      {"Picture/sub/note.txt", "2021-5-5-14-3-16"},
  };
  for (const ReadEntry& e : read.entries) {
    SCOPED_TRACE(GbkToUtf8(e.name));
    bool folder = e.name.back() == '/';
    // Entries ending in .ZIP or .tgz, in whatever letter case the fixture uses, are stored rather
    // than deflated, and so are folder entries.
    bool stored_ext = e.name.ends_with(".ZIP") || e.name.ends_with(".tgz");
    EXPECT_EQ(e.flags & 0x800u, 0u);  // no UTF-8 flag
    EXPECT_EQ(e.flags & 0x1u, 0u);    // no encryption
    EXPECT_EQ(e.create_system, 0u);
    if (folder || stored_ext) {
      EXPECT_EQ(e.method, 0u);
    } else {
      EXPECT_EQ(e.method, 8u);
      EXPECT_EQ(e.flags & 0x6u, 0x2u);  // level 8 counts as "maximum"
    }
    if (folder) {
      EXPECT_EQ(e.size, 0u);
      continue;
    }
    ASSERT_TRUE(mtime.count(e.name));
    int64_t m = mtime[e.name];
    ASSERT_TRUE(dos_time.count(e.name));
    // Odd seconds round down to even: kTime at 14:03:07 shows 14:03:06, while kTime + 61 at
    // 14:04:08 stays as it is.
    EXPECT_EQ(e.dos_time, dos_time.at(e.name));
    // The creation slot holds the status-change time here, which no one can set.
    FileTimes times;
    ASSERT_TRUE(GetFileTimes(JoinPath(Gbk(data), e.name), &times));
    // A name beyond ASCII also carries itself in UTF-8 (Info-ZIP "Unicode Path", 0x7075).
    std::string unicode_path;
    if (e.name == gbk_zip) {
      const std::string utf8 = GbkToUtf8(e.name);
      // This is the Unicode Path layout: the id up, a two-byte size of 5 plus the name length,
      // version 1, the Crc of the GBK header name, and then the UTF-8 name.
      unicode_path = std::string("up", 2) + static_cast<char>(5 + utf8.size()) + '\0' + '\x01' +
                     Le32(static_cast<uint32_t>(Crc(e.name))) + utf8;
    }
    // This is the extended timestamp field UT. The local copy has size 13, flag byte 7 and three
    // times; the central copy has size 5 and only the modification time. The Unicode Path follows
    // in both.
    EXPECT_EQ(e.local_extra, std::string("UT\x0D\x00\x07", 5) + Le32(static_cast<uint32_t>(m)) +
                                 Le32(static_cast<uint32_t>(m + 10)) +
                                 Le32(static_cast<uint32_t>(times.created)) + unicode_path);
    EXPECT_EQ(e.central_extra,
              std::string("UT\x05\x00\x07", 5) + Le32(static_cast<uint32_t>(m)) + unicode_path);
  }
}

// Info-ZIP's unzip honours the Unicode Path field: the names show as they are, not as GBK
// bytes read in another code page.
TEST(ZipFolder, OtherToolsShowNamesBeyondAsciiRightly) {
  if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not available";
  TempFolder tmp;
  stdfs::path data = tmp.path() / "data";
  stdfs::create_directories(data / u8"图片");
  WriteBytes(data / u8"Mv数据.mvd", "phrases");
  WriteBytes(data / u8"图片" / u8"一.gif", "GIF89a");
  WriteBytes(data / "Mv.ini", "[x]");
  stdfs::path archive = tmp.path() / "backup.zip";
  ASSERT_EQ(ZipFolder(Gbk(data), Gbk(archive)), 1);
  const stdfs::path listing = tmp.path() / "listing.txt";
  // LC_ALL=C.UTF-8 makes unzip print names in UTF-8, and -Z1 lists one name per line; sorting
  // removes any dependence on archive order.
  ASSERT_EQ(std::system(("LC_ALL=C.UTF-8 unzip -Z1 '" + archive.string() + "' > '" +
                         listing.string() + "'")
                            .c_str()),
            0);
  std::vector<std::string> names;
  std::istringstream lines(ReadBytes(listing));
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Mv.ini", "Mv数据.mvd", "图片/", "图片/一.gif"}));
}

// The program's own restore reads the field when it was made for the header's name: an
// archive whose tool wrote the header in another code page still restores under the real
// name; a field left over from a renamed entry (its CRC no longer matches) is not used.
TEST(UnzipToFolder, TakesTheUnicodePathMadeForTheHeaderName) {
  TempFolder tmp;
  const std::string header = "Mv\x8A\x99.mvd";  // what a code page 437 tool may write
  const std::string utf8 = "Mv数据.mvd";
  for (bool matches : {true, false}) {
    SCOPED_TRACE(matches);
    // XOR with 1 flips the lowest bit, so the stale case carries a Crc that cannot match the
    // header name.
    const uint32_t crc = static_cast<uint32_t>(Crc(header)) ^ (matches ? 0u : 1u);
    const std::string field = std::string("up", 2) + static_cast<char>(5 + utf8.size()) + '\0' +
                              '\x01' + Le32(crc) + utf8;
    stdfs::path archive = tmp.path() / "other.zip";
    // APPEND_STATUS_CREATE starts a new file on each pass, and the field goes into both the local
    // and the central extra.
    zipFile zf = zipOpen64(archive.string().c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(zf, header.c_str(), &info, field.data(),
                                    static_cast<uInt>(field.size()), field.data(),
                                    static_cast<uInt>(field.size()), nullptr, Z_DEFLATED, 6, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zf, "abc", 3), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
    stdfs::path out = tmp.path() / (matches ? "matches" : "stale");
    ASSERT_EQ(UnzipToFolder(Gbk(archive), Gbk(out)), 1);
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(out)) names.push_back(Gbk(e.path().filename()));
    ASSERT_EQ(names.size(), 1u);
    // Names are compared as GBK: the matching case gives the UTF-8 name converted, and the stale
    // case gives the header bytes unchanged.
    EXPECT_EQ(names[0], matches ? Utf8ToGbk(utf8) : header);
  }
}

TEST(ZipFolder, HoldsTimesWithinTheirRanges) {
  if (!HavePython()) MV_SKIP_OR_FAIL("python3", "python3 with zipfile is not available");
  UtcLocalTime utc;
  TempFolder tmp;
  stdfs::path data = tmp.path() / "d";
  stdfs::create_directories(data);
  struct Case {
    const char* name;
    int64_t mtime;
    uint32_t ut;
    const char* dos_time;
  } cases[] = {
      {"early", -157766400, 0, "1980-1-1-0-0-0"},          // 1965: before the Unix epoch
      {"dos", 157766400, 157766400, "1980-1-1-0-0-0"},     // 1975: before the DOS epoch
      {"late", 2208988800, 2145916799, "2040-1-1-0-0-0"},  // 2040: past 2037
  };
  for (const Case& c : cases) {
    WriteBytes(data / c.name, c.name);
    ASSERT_TRUE(SetFileTimes(Gbk(data / c.name), FileTimes{c.mtime, c.mtime, c.mtime}));
  }
  stdfs::path archive = tmp.path() / "t.zip";
  ASSERT_EQ(ZipFolder(Gbk(data), Gbk(archive)), 1);
  ReadArchive read = ReadWithPython(archive, tmp.path());
  ASSERT_EQ(read.entries.size(), 3u);
  for (const ReadEntry& e : read.entries) {
    for (const Case& c : cases) {
      if (e.name != c.name) continue;
      SCOPED_TRACE(c.name);
      // substr(5) skips the id, the size and the flag byte, leaving the modification time; in the
      // local copy the next eight bytes hold it and the second time, both set from the same value.
      // The UT value becomes 0 before 1970 and 2145916799 in the late case, while the DOS time
      // floors at 1980-01-01.
      EXPECT_EQ(e.central_extra.substr(5), Le32(c.ut));
      EXPECT_EQ(e.local_extra.substr(5, 8), Le32(c.ut) + Le32(c.ut));
      EXPECT_EQ(e.dos_time, c.dos_time);
    }
  }
}

TEST(ZipFolder, SingleFileBecomesOneEntryNamedAfterIt) {
  if (!HavePython()) MV_SKIP_OR_FAIL("python3", "python3 with zipfile is not available");
  TempFolder tmp;
  stdfs::path file = tmp.path() / "Mv.edb";
  WriteBytes(file, Pattern(1000, 9));
  stdfs::path archive = tmp.path() / "one.zip";
  // Given a file instead of a folder, the archive holds that one file under its bare name.
  ASSERT_EQ(ZipFolder(Gbk(file), Gbk(archive)), 1);
  ReadArchive read = ReadWithPython(archive, tmp.path());
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].name, "Mv.edb");
}

#endif  // _WIN32

TEST(ZipFolder, RoundTripRestoresBytesAndTimes) {
  TempFolder tmp;
  stdfs::path data = tmp.path() / "Morvane";
  MakeFixture(data);
  stdfs::path archive = tmp.path() / "Mv.zip";
  ASSERT_EQ(ZipFolder(Gbk(data), Gbk(archive)), 1);
  stdfs::path back = tmp.path() / "a" / "b" / "back";  // parents made too
  ASSERT_EQ(UnzipToFolder(Gbk(archive), Gbk(back)), 1);
  auto before = Snapshot(data);
  auto after = Snapshot(back);
  ASSERT_EQ(before.size(), after.size());
  for (const auto& [rel, content] : before) {
    SCOPED_TRACE(rel);
    ASSERT_TRUE(after.count(rel));
    EXPECT_EQ(after[rel].first, content.first);
    EXPECT_EQ(ReadBytes(back / rel), ReadBytes(data / rel));
    EXPECT_EQ(after[rel].second, content.second);
  }
  // A restored file must be writable by its owner.
  auto perms = stdfs::status(back / "Mv.edb").permissions();
  EXPECT_NE(perms & stdfs::perms::owner_write, stdfs::perms::none);
}

TEST(ZipFolder, ResultCodes) {
  TempFolder tmp;
  stdfs::path data = tmp.path() / "d";
  stdfs::create_directories(data);
  WriteBytes(data / "x.txt", "x");
  std::string archive = Gbk(tmp.path() / "x.zip");
  EXPECT_EQ(ZipFolder("", archive), -1);
  EXPECT_EQ(ZipFolder(Gbk(data), ""), -1);
  EXPECT_EQ(ZipFolder(Gbk(tmp.path() / "missing"), archive), -1);
  // None of the -1 cases leaves an archive behind.
  EXPECT_FALSE(PathExists(archive));

  // An existing archive is replaced, not appended to.
  WriteBytes(tmp.path() / "x.zip", Pattern(100000, 1));
  ASSERT_EQ(ZipFolder(Gbk(data), archive), 1);
  // Appending to the 100000 bytes already there would give far more than the small archive of one
  // short text.
  EXPECT_LT(stdfs::file_size(tmp.path() / "x.zip"), 1000u);

  // Where nothing can be created: under a file.
  EXPECT_EQ(ZipFolder(Gbk(data), Gbk(data / "x.txt" / "y.zip")), 0);
  EXPECT_EQ(UnzipToFolder(archive, Gbk(data / "x.txt" / "out")), 0);
  // The failed attempts leave the blocking file as it was.
  EXPECT_EQ(ReadBytes(data / "x.txt"), "x");

  EXPECT_EQ(UnzipToFolder("", Gbk(tmp.path() / "o")), -1);
  EXPECT_EQ(UnzipToFolder(archive, ""), -1);
  EXPECT_EQ(UnzipToFolder(Gbk(tmp.path() / "missing.zip"), Gbk(tmp.path() / "o")), -1);
  // None of the -1 cases creates the target folder.
  EXPECT_FALSE(stdfs::exists(tmp.path() / "o"));
}

TEST(UnzipToFolder, ReplacesExistingFilesAndMakesThemNormal) {
  TempFolder tmp;
  stdfs::path data = tmp.path() / "d";
  stdfs::create_directories(data);
  WriteBytes(data / "Mv.edb", "from the archive");
  std::string archive = Gbk(tmp.path() / "a.zip");
  ASSERT_EQ(ZipFolder(Gbk(data), archive), 1);
  stdfs::path target = tmp.path() / "t";
  stdfs::create_directories(target);
  WriteBytes(target / "Mv.edb", "an older, read-only copy");
  // The file is read-only for its owner, so extraction must get past that, and the replaced file
  // is checked to be writable again.
  stdfs::permissions(target / "Mv.edb", stdfs::perms::owner_read);
  ASSERT_EQ(UnzipToFolder(archive, Gbk(target)), 1);
  EXPECT_EQ(ReadBytes(target / "Mv.edb"), "from the archive");
  auto perms = stdfs::status(target / "Mv.edb").permissions();
  EXPECT_NE(perms & stdfs::perms::owner_write, stdfs::perms::none);
}

#ifndef _WIN32
TEST(ZipFolder, FolderLinksAreKeptAsEmptyFolders) {
  TempFolder tmp;
  stdfs::create_directories(tmp.path() / "outside");
  WriteBytes(tmp.path() / "outside" / "secret.txt", "s");
  stdfs::path data = tmp.path() / "d";
  stdfs::create_directories(data);
  // This is a link to a folder outside the source: the archive keeps it as an empty folder entry
  // and does not follow it to secret.txt.
  stdfs::create_directory_symlink(tmp.path() / "outside", data / "link");
  std::string archive = Gbk(tmp.path() / "a.zip");
  ASSERT_EQ(ZipFolder(Gbk(data), archive), 1);
  stdfs::path out = tmp.path() / "out";
  ASSERT_EQ(UnzipToFolder(archive, Gbk(out)), 1);
  EXPECT_TRUE(stdfs::is_directory(out / "link"));
  EXPECT_FALSE(stdfs::exists(out / "link" / "secret.txt"));
}

#endif

TEST(ZipFolder, ArchiveInsideTheSourceIsNotPackedIntoItself) {
  TempFolder tmp;
  WriteBytes(tmp.path() / "a.txt", "a");
  std::string archive = Gbk(tmp.path() / "self.zip");
  // The archive is written into the very folder being archived, and the restored copy shows that
  // it was left out.
  ASSERT_EQ(ZipFolder(Gbk(tmp.path()), archive), 1);
  stdfs::path out = tmp.path() / "out";
  ASSERT_EQ(UnzipToFolder(archive, Gbk(out)), 1);
  EXPECT_TRUE(stdfs::exists(out / "a.txt"));
  EXPECT_FALSE(stdfs::exists(out / "self.zip"));
}

TEST(UnzipToFolder, RefusesUnsafeNames) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"Mv.ini", true},
      {"Picture/", true},
      {"Picture/1.gif", true},
      {"a b/c d.txt", true},
      {"\xBE\xC9.zip", true},         // GBK
      {"\x95\x5C.txt", true},         // GBK character whose trail byte is "\"
      {"\x95\x7C.txt", true},         // ... and "|"
      {"icon.txt", true},
      {"CONSOLE", true},
      {"COM10", true},
      {"", false},
      {"/", false},
      {"//", false},
      {"a//b", false},
      {"../evil.txt", false},
      {"a/../../evil.txt", false},
      {"..\\evil.txt", false},
      {"a\\..\\..\\evil.txt", false},
      {"./a", false},
      {"a/./b", false},
      {"/etc/passwd", false},
      {"\\evil.txt", false},
      {"\\\\?\\C:\\evil.txt", false},
      {"\\\\.\\PhysicalDrive0", false},
      {"\\\\server\\share\\x", false},
      {"C:evil.txt", false},
      {"C:\\evil.txt", false},
      {"c:/evil.txt", false},
      {"file.txt:stream", false},
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"a\x01" "b", false},
      {"a\x1F", false},
      {"a\x7F", false},
      {"trailing.", false},
      {"trailing ", false},
      {"dir./x", false},
      {"dir /x", false},
      {"CON", false},
      {"con.txt", false},
      {"con.txt.bak", false},
      {"Picture/nul", false},
      {"AUX.gif", false},
      {"prn", false},
      {"com1", false},
      {"LPT9.txt", false},
      {"COM0", false},
      {"CONIN$", false},
      {"nul .txt", false},
      {"\x95", false},                 // cut GBK character
      {"\x95\x30", false},             // invalid trail byte
      {"\xFF" "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSafeEntryName(c.name), c.safe);
  }
}

// ---- Hostile archives, written with minizip directly ----

TEST(UnzipToFolder, HostileArchivesLeaveTheTargetUntouched) {
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
  } cases[] = {
      {"traversal", {{"good.txt", "g"}, {"../evil.txt", "e"}}},
      {"deep traversal", {{"good.txt", "g"}, {"Picture/../../evil.txt", "e"}}},
      {"backslash traversal", {{"good.txt", "g"}, {"..\\evil.txt", "e"}}},
      {"absolute", {{"good.txt", "g"}, {"/tmp/mv_evil.txt", "e"}}},
      {"drive letter", {{"good.txt", "g"}, {"C:\\evil.txt", "e"}}},
      {"device name", {{"good.txt", "g"}, {"Picture/CON.gif", "e"}}},
      {"stream", {{"good.txt", "g"}, {"Mv.edb:hidden", "e"}}},
      {"declared size past the disk",
       {{"good.txt", "g"}, {"bomb.bin", "x", true, uint64_t{1} << 50, Crc("x")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    stdfs::path archive = tmp.path() / "hostile.zip";
    WriteRawArchive(archive, c.entries);
    stdfs::path target = tmp.path() / "inner" / "target";
    MakeTarget(target);
    // Each case has a good entry before the bad one, and the whole temporary folder must snapshot
    // the same afterwards, so the bad entry has to be caught before good.txt is written. The last
    // case declares 2^50 bytes for one byte of content.
    auto before = Snapshot(tmp.path());
    EXPECT_EQ(UnzipToFolder(Gbk(archive), Gbk(target)), 0);
    EXPECT_EQ(Snapshot(tmp.path()), before);
  }
}

#ifdef __linux__
// Read system calls this process made so far, or -1 when the kernel does not count them.
long long ReadCallsSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  // /proc/self/io lists key and value pairs; syscr counts read-type system calls.
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

// A directory entry claiming an extra field of 63 KB in a 1 KB file: minizip walks the claimed
// field past the end of the file two bytes at a time, and every such read used to reach the
// system again (about 64 000 reads per look at the entry, a quarter of a million per archive).
TEST(UnzipToFolder, ReadsPastTheEndOfADamagedEntryStayCheap) {
  TempFolder tmp;
  stdfs::path archive = tmp.path() / "long-extra.zip";
  WriteRawArchive(archive, {{"a.txt", "a"}});
  std::string bytes = ReadBytes(archive);
  std::size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  // Offset 30 of a central directory header holds the extra field length, low byte first.
  bytes[central + 30] = '\x64';  // extra field length 0xF864
  bytes[central + 31] = '\xF8';
  WriteBytes(archive, bytes);
  stdfs::path target = tmp.path() / "target";
  MakeTarget(target);
  auto before = Snapshot(tmp.path());
  // The count is taken after the snapshot, so only the extraction's own reads fall in the window.
  long long calls = ReadCallsSoFar();
  if (calls < 0) MV_SKIP_OR_FAIL("proc-io", "no read counts in /proc/self/io");
  EXPECT_EQ(UnzipToFolder(Gbk(archive), Gbk(target)), 0);
  EXPECT_LT(ReadCallsSoFar() - calls, 1000);
  EXPECT_EQ(Snapshot(tmp.path()), before);
}
#endif

TEST(UnzipToFolder, DamagedDataIsCaughtAndTheCutFileRemoved) {
  // 8 MiB of zeros deflate to a small entry, so the claimed 1000 bytes lie far below the real
  // size.
  std::string zeros(8 << 20, '\0');
  struct Case {
    const char* what;
    RawEntry entry;
  } cases[] = {
      // Inflates to far more than it claims: the reader stops at the claim, the CRC fails.
      {"bomb with a small claimed size", {"bomb.bin", zeros, true, 1000, Crc(zeros)}},
      {"claims more than it holds", {"short.bin", "abc", true, 100000, Crc("abc")}},
      {"wrong CRC", {"crc.bin", "hello", true, 5, Crc("hellp")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    stdfs::path archive = tmp.path() / "damaged.zip";
    WriteRawArchive(archive, {{"first.txt", "first"}, c.entry, {"after.txt", "after"}});
    stdfs::path target = tmp.path() / "target";
    // Unlike a bad name, a data error shows only while inflating: the entry before it stays, the
    // cut file is deleted, and nothing after it is written.
    EXPECT_EQ(UnzipToFolder(Gbk(archive), Gbk(target)), 0);
    EXPECT_EQ(ReadBytes(target / "first.txt"), "first");
    EXPECT_FALSE(stdfs::exists(target / c.entry.name));  // no cut copy passes for the file
    EXPECT_FALSE(stdfs::exists(target / "after.txt"));   // extraction stopped there
  }
}

TEST(UnzipToFolder, FilesThatAreNoArchivesAreRefused) {
  TempFolder tmp;
  stdfs::path data = tmp.path() / "d";
  stdfs::create_directories(data);
  WriteBytes(data / "a.bin", Pattern(50000, 3));
  WriteBytes(data / "b.bin", Pattern(50000, 4));
  stdfs::path good = tmp.path() / "good.zip";
  ASSERT_EQ(ZipFolder(Gbk(data), Gbk(good)), 1);
  std::string bytes = ReadBytes(good);
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"empty file", ""},
      {"text", "this is not an archive\r\n"},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"directory cut off", bytes.substr(0, bytes.size() - 30)},
      {"header only", bytes.substr(0, 4)},
      {"empty archive", std::string("PK\x05\x06", 4) + std::string(18, '\0')},
  };
  // The cut-off case removes the last 30 bytes, more than the 22-byte end-of-central-directory
  // record, and the empty archive is that record alone with zero entries. Both are refused like
  // the rest, and the target stays unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::path archive = tmp.path() / "bad.zip";
    WriteBytes(archive, c.content);
    stdfs::path target = tmp.path() / "target";
    MakeTarget(target);
    auto before = Snapshot(target);
    EXPECT_EQ(UnzipToFolder(Gbk(archive), Gbk(target)), 0);
    EXPECT_EQ(Snapshot(target), before);
  }
}

TEST(UnzipToFolder, RefusesMoreEntriesThanAnyDataFolderHolds) {
  TempFolder tmp;
  stdfs::path archive = tmp.path() / "many.zip";
  zipFile zf = zipOpen64(archive.string().c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  // The loop runs to kMaxArchiveEntries inclusive, one entry too many, each entry empty and
  // stored.
  for (uint64_t i = 0; i <= kMaxArchiveEntries; ++i) {
    std::string name = std::to_string(i);
    ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                    0, 0, 1),
              ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
  stdfs::path target = tmp.path() / "target";
  EXPECT_EQ(UnzipToFolder(Gbk(archive), Gbk(target)), 0);
  // The count is refused before the target folder is even created.
  EXPECT_FALSE(stdfs::exists(target));
}

#ifndef _WIN32
TEST(UnzipToFolder, LinksAlreadyInTheTargetDoNotLeadOutside) {
  // The names pass every check; only the last guard, which resolves the real path, sees
  // that "Picture" leads out of the target.
  TempFolder tmp;
  stdfs::create_directories(tmp.path() / "outside");
  stdfs::path target = tmp.path() / "target";
  stdfs::create_directories(target);
  stdfs::create_directory_symlink(tmp.path() / "outside", target / "Picture");
  stdfs::path archive = tmp.path() / "a.zip";
  WriteRawArchive(archive, {{"Picture/1.gif", "GIF89a"}});
  EXPECT_EQ(UnzipToFolder(Gbk(archive), Gbk(target)), 0);
  // Nothing was written through the link.
  EXPECT_TRUE(stdfs::is_empty(tmp.path() / "outside"));
}
#endif

// ---- The safe restore ----

TEST(RestoreDataFolder, ReplacesTheDataFolderWithTheArchive) {
  TempFolder tmp;
  stdfs::path source = tmp.path() / "source";
  MakeFixture(source);
  stdfs::path archive = tmp.path() / "Mv.mvd";
  ASSERT_EQ(ZipFolder(Gbk(source), Gbk(archive)), 1);
  stdfs::path data = tmp.path() / "Morvane";
  MakeTarget(data);
  WriteBytes(data / "only-before.txt", "x");
  // The result must equal the source exactly, so a file found only in the old data folder is
  // dropped. No .old or .restore sibling of the data folder may remain.
  EXPECT_EQ(RestoreDataFolder(Gbk(archive), Gbk(data)), RestoreResult::kRestored);
  EXPECT_EQ(Snapshot(data), Snapshot(source));
  EXPECT_FALSE(stdfs::exists(tmp.path() / "Morvane.old"));
  EXPECT_FALSE(stdfs::exists(tmp.path() / "Morvane.restore"));

  // A missing data folder is made.
  stdfs::remove_all(data);
  // A trailing backslash on the data path is accepted, and the missing folder is created.
  EXPECT_EQ(RestoreDataFolder(Gbk(archive), Gbk(data) + "\\"), RestoreResult::kRestored);
  EXPECT_EQ(Snapshot(data), Snapshot(source));
}

TEST(RestoreDataFolder, KeepsTheDataFolderWhenTheArchiveIsBad) {
  TempFolder tmp;
  stdfs::path data = tmp.path() / "Morvane";
  MakeTarget(data);
  std::string zeros(1 << 20, '\0');
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;  // empty: the file is plain text
    RestoreResult result;
  } cases[] = {
      {"not a zip", {}, RestoreResult::kNotABackup},
      {"traversal", {{"Mv.edb", "new"}, {"../evil", "e"}}, RestoreResult::kNotABackup},
      {"corrupt late entry",
       {{"Mv.edb", "new"}, {"b", zeros, true, 10, Crc(zeros)}},
       RestoreResult::kNotABackup},
  };
  // The snapshot covers the whole temporary folder, so any leftover beside the data folder also
  // fails; the archive is removed before each comparison.
  auto before = Snapshot(tmp.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::path archive = tmp.path() / "bad.mvd";
    if (c.entries.empty()) {
      WriteBytes(archive, "not a zip");
    } else {
      WriteRawArchive(archive, c.entries);
    }
    // Even with a good Mv.edb first, the corrupt later entry must leave the data folder as it was.
    EXPECT_EQ(RestoreDataFolder(Gbk(archive), Gbk(data)), c.result);
    stdfs::remove(archive);
    EXPECT_EQ(Snapshot(tmp.path()), before);
  }
  // A missing archive gives kNoArchive, and an empty archive or data path gives kBadPath; none of
  // these touches anything.
  EXPECT_EQ(RestoreDataFolder(Gbk(tmp.path() / "missing.mvd"), Gbk(data)),
            RestoreResult::kNoArchive);
  EXPECT_EQ(RestoreDataFolder("", Gbk(data)), RestoreResult::kBadPath);
  EXPECT_EQ(RestoreDataFolder(Gbk(tmp.path() / "x"), ""), RestoreResult::kBadPath);
  EXPECT_EQ(Snapshot(tmp.path()), before);
}

}  // namespace
}  // namespace mv::test
