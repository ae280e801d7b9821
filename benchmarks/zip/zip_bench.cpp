// `mvtool backup` against Info-ZIP's `zip -r -8` on the same 50 MB data folder: a large
// phrase database and its memo file (text, compresses well) and nine pictures (already
// compressed, barely shrink). Both run as processes, twice each; the better times are
// compared. Prints figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/text.h"

namespace {

namespace stdfs = std::filesystem;

// Binary mode writes the "\r\n" line ends exactly as given. Truncation replaces any file left by
// an earlier run.
void WriteBytes(const stdfs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Phrase-like GBK text: short sentences from a small vocabulary, as a chat helper holds.
std::string PhraseText(size_t bytes, std::mt19937* rng) {
  const char* words[] = {"您好", "亲", "请问", "有什么", "可以", "帮您", "的吗", "发货",
                         "快递", "今天", "明天", "谢谢", "收到", "好的", "稍等", "马上",
                         "为您", "处理", "订单", "退款", "地址", "确认", "一下", "已经"};
  std::vector<std::string> gbk;
  // The vocabulary is converted to GBK once per call, so the output is GBK bytes throughout.
  for (const char* w : words) gbk.push_back(mv::Utf8ToGbk(w));
  std::string out;
  out.reserve(bytes);
  std::uniform_int_distribution<size_t> pick(0, gbk.size() - 1);
  std::uniform_int_distribution<int> number(0, 99999);
  // Appends groups of eight random words, a number from 0 to 99999 and CRLF until the size is
  // reached. The resize then cuts the last group, possibly in the middle of a two-byte character.
  while (out.size() < bytes) {
    for (int i = 0; i < 8; ++i) out += gbk[pick(*rng)];
    out += std::to_string(number(*rng));
    out += "\r\n";
  }
  out.resize(bytes);
  return out;
}

// Uniformly random bytes barely compress, like the already compressed pictures.
std::string RandomBytes(size_t bytes, std::mt19937* rng) {
  std::string out(bytes, '\0');
  for (char& c : out) c = static_cast<char>((*rng)() & 0xFF);
  return out;
}

void MakeDataFolder(const stdfs::path& root) {
  // A fixed seed makes every run build the same bytes. The total comes to 31,457,280 + 10,485,760
  // + 9 × 1,177,600 = 52,541,440 bytes plus the two ini files, printed as about 52.5 MB.
  std::mt19937 rng(20210505);
  stdfs::create_directories(root / "Picture");
  WriteBytes(root / "Mv.ini", mv::Utf8ToGbk("[窗口位置]\r\nX坐标=100\r\nY坐标=200\r\n"));
  WriteBytes(root / "Mv.edb", PhraseText(30u << 20, &rng));
  WriteBytes(root / "Mv.EDT", PhraseText(10u << 20, &rng));
  std::string ini = "[Picture]\r\n";
  for (int i = 1; i <= 9; ++i) {
    // Odd numbers get ".jpg" and even ones ".gif": five of one and four of the other, each listed
    // as p1 to p9 in Picture.ini.
    std::string name = std::to_string(i) + (i % 2 ? ".jpg" : ".gif");
    WriteBytes(root / "Picture" / name, RandomBytes(1150u << 10, &rng));
    ini += "p" + std::to_string(i) + "=" + name + "\r\n";
  }
  WriteBytes(root / "Picture" / "Picture.ini", ini);
}

uint64_t FolderBytes(const stdfs::path& root) {
  uint64_t total = 0;
  // Only regular files count toward the total. Without an error_code the iterator throws if the
  // folder cannot be read.
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

// Best wall time of two runs of a shell command, in seconds; negative when it failed.
double TimeCommand(const std::string& command, const stdfs::path& archive) {
  std::vector<double> runs;
  for (int i = 0; i < 2; ++i) {
    std::error_code ec;
    // Each run starts with no archive, so zip -r builds a fresh one rather than updating the last.
    // The error_code keeps a missing file from throwing.
    stdfs::remove(archive, ec);
    auto start = std::chrono::steady_clock::now();
    // A nonzero status on either run gives -1 at once, without timing the other run.
    if (std::system(command.c_str()) != 0) return -1;
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return *std::min_element(runs.begin(), runs.end());
}

}  // namespace

int main() {
  stdfs::path root = stdfs::temp_directory_path() / "mv_zip_bench";
  std::error_code ec;
  stdfs::remove_all(root, ec);
  stdfs::path data = root / "Morvane";
  MakeDataFolder(data);
  stdfs::path ours = root / "mvtool.zip";
  stdfs::path infozip = root / "infozip.zip";

  // The tool's path comes from MV_MVTOOL, and each path is single-quoted for the shell.
  double ours_s = TimeCommand(std::string("'") + MV_MVTOOL + "' backup '" + data.string() +
                                  "' '" + ours.string() + "' >/dev/null",
                              ours);
  double infozip_s = -1;
  // infozip_s stays -1 when no zip responds, which later prints "no comparison".
  if (std::system("zip -v >/dev/null 2>&1") == 0) {
    // Running from inside the data folder with "." stores entries relative to it.
    infozip_s = TimeCommand("cd '" + data.string() + "' && zip -r -8 -q '" + infozip.string() +
                                "' .",
                            infozip);
  }

  std::printf("zip_bench: data folder %.1f MB (text database 40 MB, 9 pictures)\n",
              static_cast<double>(FolderBytes(data)) / 1e6);
#if defined(__SANITIZE_ADDRESS__)
  std::printf("zip_bench: note: built with AddressSanitizer; times are inflated\n");
#endif
  if (ours_s < 0) {
    std::printf("zip_bench: mvtool backup failed\n");
    return 1;
  }
  // The archive size is read only after a successful run, in decimal megabytes like the folder
  // figure.
  double ours_mb = static_cast<double>(stdfs::file_size(ours)) / 1e6;
  std::printf("zip_bench: mvtool backup   %.3f s  %.2f MB\n", ours_s, ours_mb);
  if (infozip_s < 0) {
    std::printf("zip_bench: zip -r -8 not available; no comparison\n");
  } else {
    double infozip_mb = static_cast<double>(stdfs::file_size(infozip)) / 1e6;
    std::printf("zip_bench: zip -r -8       %.3f s  %.2f MB\n", infozip_s, infozip_mb);
    // Ratios above 1 mean the tool was slower or its archive larger than zip's.
    std::printf("zip_bench: time ratio mvtool/zip %.2f, size ratio %.3f\n", ours_s / infozip_s,
                ours_mb / infozip_mb);
  }
  stdfs::remove_all(root, ec);
  return 0;
}
