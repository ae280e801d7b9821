// Whole-file access over GBK paths, for the INI reader and writer, the image type detection,
// the diagnostics log and the pictures; calls of the file seam (platform/file_system.h), so a
// test's file system can fail any of them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

// The whole content of a regular file, or nothing when it cannot be opened or read (missing
// file, folder, no permission). `missing`, when given, tells whether nothing exists at the
// path, which callers that rewrite a file must tell apart from a file they cannot read.
std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing = nullptr);

// Up to `count` bytes from the start of a file, read with a single read call; fewer when the
// file is shorter. Nothing when the file cannot be opened for reading.
std::optional<std::string> ReadFileHead(const std::string& path, size_t count);

// Replaces the file with `bytes`. The bytes go to a temporary file beside it first, which is
// flushed and then renamed over the target, so a crash or a full disk leaves either the old
// file or the new one, never a half-written one. False when anything failed; the target is
// then unchanged and the temporary file removed.
bool WriteWholeFile(const std::string& path, std::string_view bytes);

// The temporary file that WriteWholeFile writes before the rename.
std::string TempPathBeside(const std::string& path);

// GBK path <-> std::filesystem::path, as the seam interprets a GBK path on this system.
std::filesystem::path GbkToNativePath(std::string_view gbk_path);
std::string NativePathToGbk(const std::filesystem::path& path);

}  // namespace mv
