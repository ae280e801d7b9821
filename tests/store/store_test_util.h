// Shared helpers of the store tests: a scratch folder per test and raw file access.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/text.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/phrase_db.h"
#include "store/record_db.h"

namespace mv::test {

namespace fs = std::filesystem;

// A path as the store takes it: GBK on every system.
inline std::string GbkPath(const fs::path& p) {
  auto u8 = p.u8string();
  return Utf8ToGbk(std::string(u8.begin(), u8.end()));
}

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::int32_t I32At(const std::string& bytes, std::size_t offset) {
  std::int32_t v = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

inline void PutI32At(std::string& bytes, std::size_t offset, std::int32_t v) {
  std::memcpy(bytes.data() + offset, &v, 4);
}

// Another open of a file, as another process would have it, optionally holding one lock.
class OtherOpen {
 public:
  explicit OtherOpen(const std::string& path) {
    EXPECT_EQ(NativeFileSystem().Open(path, FileMode::kReadWrite, &file_), FileError::kNone);
  }
  ~OtherOpen() {
    if (locked_) NativeFileSystem().Unlock(file_, offset_, length_);
    NativeFileSystem().Close(file_);
  }
  OtherOpen(const OtherOpen&) = delete;
  OtherOpen& operator=(const OtherOpen&) = delete;

  FileError Lock(std::int64_t offset, std::int64_t length) {
    FileError error = NativeFileSystem().Lock(file_, offset, length);
    if (error == FileError::kNone) {
      offset_ = offset;
      length_ = length;
      locked_ = true;
    }
    return error;
  }
  void Unlock() {
    if (locked_) NativeFileSystem().Unlock(file_, offset_, length_);
    locked_ = false;
  }
  void Resize(std::int64_t size) {
    EXPECT_EQ(NativeFileSystem().Resize(file_, size), FileError::kNone);
  }
  void Write(std::int64_t offset, const std::string& bytes) {
    EXPECT_EQ(NativeFileSystem().WriteAt(file_, offset, bytes.data(), bytes.size()),
              FileError::kNone);
  }

 private:
  FileHandle file_ = kNoFile;
  std::int64_t offset_ = 0;
  std::int64_t length_ = 0;
  bool locked_ = false;
};

// A fresh folder for one test, removed afterwards; every database is closed at the end.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("mv_store_" + std::to_string(RandomInt(1 << 30)) + "_" + info->name());
    fs::create_directories(dir_);
    edb_ = dir_ / "Mv.edb";
    edt_ = dir_ / "Mv.EDT";
    db_ = GbkPath(edb_);
  }
  void TearDown() override {
    DbCloseAll();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Creates the phrase database and appends the phrases, leaving it closed.
  void MakePhrases(std::initializer_list<std::string> phrases) {
    ASSERT_TRUE(CreatePhraseDb(db_));
    ASSERT_TRUE(OpenPhraseDb(db_));
    for (const std::string& p : phrases) ASSERT_TRUE(AppendPhrase(p));
    ClosePhraseDb();
  }

  std::string Data() const { return ReadAll(edb_); }
  std::string Memo() const { return ReadAll(edt_); }

  fs::path dir_;
  fs::path edb_;
  fs::path edt_;
  std::string db_;
};

}  // namespace mv::test
