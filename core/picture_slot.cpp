#include "core/picture_slot.h"

#include <vector>

#include "core/fs.h"
#include "core/geometry.h"
#include "core/ini.h"
#include "platform/clock.h"

namespace mv {
namespace {

constexpr int kLowestCopyNumber = 15585;
constexpr int kHighestCopyNumber = 95850;
constexpr int kRandomNameAttempts = 200;

}  // namespace

std::string PictureSlotKey(int slot) { return std::to_string(slot); }

bool IsOwnPictureCopy(const std::string& picture_dir, const std::string& path) {
  return !path.empty() && !picture_dir.empty() && SamePath(ParentPath(path), picture_dir);
}

std::string NewPictureCopyName(const std::string& picture_dir, const std::string& ini_path,
                               std::string_view type) {
  std::vector<std::string> held;
  for (int slot = 1; slot <= kPictureSlotCount; ++slot) {
    std::string path = IniRead(ini_path, kPictureSection, PictureSlotKey(slot), "");
    if (!path.empty()) held.push_back(path);
  }
  auto name_of = [&](int number) {
    return JoinPath(picture_dir, std::to_string(number) + "." + std::string(type));
  };
  auto free = [&](const std::string& name) {
    for (const std::string& h : held) {
      if (SamePath(h, name)) return false;
    }
    return KindOf(name) == PathKind::kNone;
  };
  for (int i = 0; i < kRandomNameAttempts; ++i) {
    std::string name =
        name_of(kLowestCopyNumber + RandomInt(kHighestCopyNumber - kLowestCopyNumber + 1));
    if (free(name)) return name;
  }
  // A folder this full is never seen in use; walk the range rather than give up.
  for (int number = kLowestCopyNumber; number <= kHighestCopyNumber; ++number) {
    std::string name = name_of(number);
    if (free(name)) return name;
  }
  return {};
}

bool PutPictureInSlot(const std::string& picture_dir, const std::string& ini_path, int slot,
                      const std::string& picked, std::string_view type, std::string* copy) {
  copy->clear();
  const std::string key = PictureSlotKey(slot);
  std::string old = IniRead(ini_path, kPictureSection, key, "");
  // The folder may have gone since the panel was made (a restore, the user's own tidying).
  if (!IsFolder(picture_dir)) CreateFolder(picture_dir);
  std::string name = NewPictureCopyName(picture_dir, ini_path, type);
  if (name.empty() || !CopyFileOver(picked, name)) return false;
  if (!IniWrite(ini_path, kPictureSection, key, name)) {
    RemoveFile(name);
    return false;
  }
  // Only garbage stays when this fails: the key names the new copy already.
  if (!old.empty() && IsOwnPictureCopy(picture_dir, old) && !SamePath(old, name)) RemoveFile(old);
  *copy = name;
  return true;
}

}  // namespace mv
