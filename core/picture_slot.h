// The picture panel's slots as files: each slot's copy of its picture lives in PictureDir
// under a random number name, and Picture.ini's section "Picture" names it under the slot's
// number. The window (ui/picture_window.cpp) asks the user and shows; the files are kept here,
// where a test's file system can fail any step.
#pragma once

#include <string>
#include <string_view>

namespace mv {

inline constexpr char kPictureSection[] = "Picture";

// "1" .. "9".
std::string PictureSlotKey(int slot);
// True for a file the panel made itself (directly inside picture_dir); only those are ever
// deleted.
bool IsOwnPictureCopy(const std::string& picture_dir, const std::string& path);
// A free copy name in picture_dir, the number drawn at random from 15585 to 95850 with the
// type as its extension: not held by any slot's key and not an existing file. "" when every
// number is taken.
std::string NewPictureCopyName(const std::string& picture_dir, const std::string& ini_path,
                               std::string_view type);

// Puts the picked file into a slot: a new copy, then the slot's key, then the old copy goes.
// The copy is made before anything is given up: when the copy or the key cannot be written,
// the slot keeps its key and its old copy, no new
// copy stays behind, and the result is false. *copy receives the new copy's path.
bool PutPictureInSlot(const std::string& picture_dir, const std::string& ini_path, int slot,
                      const std::string& picked, std::string_view type, std::string* copy);

}  // namespace mv
