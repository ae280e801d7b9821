// Shared by the fuzz targets: one scratch folder per process, removed at exit, and whole-file
// writes and reads for setting up and looking at what the code under test did.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace mv::fuzz {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, for the life of the process.
inline const fs::path& ScratchRoot(const char* name) {
  static const fs::path root = [name] {
    fs::path p = fs::temp_directory_path() /
                 ("mv_fuzz_" + std::string(name) + "_" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(ScratchRoot(""), ec);
    });
    return p;
  }();
  return root;
}

inline void WriteFile(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Stops the run with a message libFuzzer reports as a crash, keeping the input.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

}  // namespace mv::fuzz
