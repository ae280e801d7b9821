// What every mvtool command needs: messages and argument conversion.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mv::tool {

// Writes UTF-8 text to standard output / an error line "mvtool: ..." to standard error.
void Out(std::string_view utf8);
void Error(std::string_view utf8);

// A database path argument as the store wants it: the bytes on POSIX, GBK on Windows.
// False (with a message) when Windows' GBK cannot name it.
bool DbPathArg(const std::string& utf8, std::string* path);
// Any other file named on the command line.
std::filesystem::path FileArg(const std::string& utf8);
// False, with a message, when something other than a regular file (a FIFO, a device, a
// socket, a folder) stands at the path: opening one could wait forever. Nothing there, or a
// link to a regular file, is fine.
bool RegularFileOrNothing(const std::string& utf8);
// A phrase given on the command line, as GBK. False (with a message) when GBK cannot hold it.
bool PhraseArg(const std::string& utf8, std::string* gbk);
// A whole decimal number in 1..max. False (with a message) otherwise.
bool NumberArg(const std::string& text, int max, int* n);

}  // namespace mv::tool
