// The portable part of the file layer: path text and folder paths.
#include "core/fs.h"


namespace mv {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Length of the character that starts at i: two for a GBK lead byte with a byte after it.
size_t CharLength(std::string_view s, size_t i) {
  return IsGbkLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Positions of the separators that stand as characters of their own.
std::vector<size_t> SeparatorPositions(std::string_view s) {
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
    if (IsSeparator(s[i])) at.push_back(i);
  }
  return at;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDrivePrefix(std::string_view s) {
  return s.size() >= 2 && IsDriveLetter(s[0]) && s[1] == ':';
}

// The path without its trailing separators; a path of separators only keeps its first.
std::string_view TrimTrailingSeparators(std::string_view s) {
  std::vector<size_t> seps = SeparatorPositions(s);
  size_t end = s.size();
  while (!seps.empty() && seps.back() + 1 == end) {
    end = seps.back();
    seps.pop_back();
  }
  if (end == 0 && !s.empty()) return s.substr(0, 1);
  return s.substr(0, end);
}

// The non-empty components between separators.
std::vector<std::string_view> Components(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t sep : SeparatorPositions(s)) {
    if (sep > start) parts.push_back(s.substr(start, sep - start));
    start = sep + 1;
  }
  if (start < s.size()) parts.push_back(s.substr(start));
  return parts;
}

bool IsDriveRoot(std::string_view s) {
  if (!HasDrivePrefix(s)) return false;
  for (char c : s.substr(2)) {
    if (!IsSeparator(c)) return false;
  }
  return true;
}

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (!EndsWithSeparator(folder)) out.push_back('\\');
  out.append(name);
  return out;
}

bool EndsWithSeparator(std::string_view path) {
  std::vector<size_t> seps = SeparatorPositions(path);
  return !seps.empty() && seps.back() + 1 == path.size();
}

std::string ParentPath(std::string_view path) {
  if (IsDriveRoot(path) && path.size() > 2) return std::string(path.substr(0, 3));
  std::string_view trimmed = TrimTrailingSeparators(path);
  std::vector<size_t> seps = SeparatorPositions(trimmed);
  if (trimmed.size() == 1 && IsSeparator(trimmed[0])) return std::string(trimmed);
  if (seps.empty()) {
    if (HasDrivePrefix(trimmed)) return std::string(trimmed.substr(0, 2));
    return {};
  }
  size_t last = seps.back();
  if (last == 0) return std::string(trimmed.substr(0, 1));
  std::string_view head = TrimTrailingSeparators(trimmed.substr(0, last));
  if (head.size() == 2 && HasDrivePrefix(head)) return std::string(trimmed.substr(0, 3));
  return std::string(head);
}

std::string LastComponent(std::string_view path) {
  std::vector<std::string_view> parts = Components(path);
  if (parts.empty()) return {};
  std::string_view last = parts.back();
  if (parts.size() == 1 && HasDrivePrefix(last)) last.remove_prefix(2);
  return std::string(last);
}

bool IsRootPath(std::string_view path) {
  std::vector<std::string_view> parts = Components(path);
  if (parts.empty()) return true;
  if (IsDriveRoot(path)) return true;
  bool unc = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  if (!unc) return false;
  // "\\?\" and "\\.\" put a local or UNC path behind a prefix.
  if (parts[0] == "?" || parts[0] == ".") {
    parts.erase(parts.begin());
    if (parts.empty()) return true;
    if (parts.size() == 1 && HasDrivePrefix(parts[0]) && parts[0].size() == 2) return true;
    if (parts[0].size() == 3 && (parts[0][0] == 'U' || parts[0][0] == 'u') &&
        (parts[0][1] == 'N' || parts[0][1] == 'n') && (parts[0][2] == 'C' || parts[0][2] == 'c')) {
      return parts.size() <= 3;
    }
    return parts.size() <= 1;
  }
  return parts.size() <= 2;  // \\server\share
}

bool CreateFolderPath(const std::string& path) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  std::string parent = ParentPath(path);
  if (!parent.empty() && parent != path && !CreateFolderPath(parent)) return false;
  return CreateFolder(path);
}

}  // namespace mv
