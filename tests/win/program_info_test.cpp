// What Windows reads from the built programs: the version resource (Explorer's Properties >
// Details) and the icon at every size, and the icon a form shows. The programs are the ones
// CMake built, or those in MV_PROGRAM_DIR (an unpacked release archive).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "runtime/form/form.h"
#include "runtime/form/handles.h"
#include "version.h"

namespace mv {
namespace {

// A Linux path handed over by the build, as Wine sees it (drive Z: is the root).
std::wstring WinePath(const std::string& path) {
  std::wstring w = path.starts_with("/") ? L"Z:" : L"";
  for (char c : path) w += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return w;
}

std::wstring ProgramPath(const std::string& built, const char* file) {
  const char* dir = std::getenv("MV_PROGRAM_DIR");
  if (dir != nullptr && *dir != '\0') return WinePath(std::string(dir) + "/" + file);
  return WinePath(built);
}

struct Program {
  const char* built;
  const char* file;
  const wchar_t* file_w;
};
const Program kPrograms[] = {
    {MV_MORVANE_EXE, "Morvane.exe", L"Morvane.exe"},
    {MV_MVTOOL_EXE, "mvtool.exe", L"mvtool.exe"},
};

std::wstring VersionString(const std::vector<char>& info, const wchar_t* name) {
  std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), query.c_str(), &value, &length) || length == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

std::wstring Wide(const char* ascii) {
  std::string s(ascii);
  return std::wstring(s.begin(), s.end());
}

TEST(ProgramInfoTest, VersionResourceIsTheProjectsVersion) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.file);
    std::wstring path = ProgramPath(p.built, p.file);
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS,
              static_cast<DWORD>(MV_VERSION_MAJOR << 16 | MV_VERSION_MINOR));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MV_VERSION_PATCH << 16));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(VersionString(info, L"ProductVersion"), Wide(MV_VERSION_TEXT));
    EXPECT_EQ(VersionString(info, L"FileVersion"), Wide(MV_VERSION_TEXT));
    EXPECT_EQ(VersionString(info, L"ProductName"), L"Morvane");
    EXPECT_EQ(VersionString(info, L"OriginalFilename"), p.file_w);
    EXPECT_NE(VersionString(info, L"FileDescription"), L"");
    EXPECT_NE(VersionString(info, L"LegalCopyright").find(L"Copyright"), std::wstring::npos);
  }
}

// Width of an icon's colour image in pixels.
int IconWidth(HICON icon) {
  ICONINFO ii{};
  if (!GetIconInfo(icon, &ii)) return 0;
  UniqueGdiObj colour(ii.hbmColor), mask(ii.hbmMask);
  BITMAP bm{};
  GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
  return bm.bmWidth;
}

TEST(ProgramInfoTest, IconHoldsEverySize) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.file);
    std::wstring path = ProgramPath(p.built, p.file);
    UniqueModule module(LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(module);
    HRSRC group = FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr) << "no icon";
    // The group directory: 6-byte header, then 14-byte entries whose first byte is the width
    // (0 for 256) and whose last two are the icon image's resource number.
    const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(module.get(), group)));
    DWORD bytes = SizeofResource(module.get(), group);
    ASSERT_GE(bytes, 6u);
    int count = dir[4] | dir[5] << 8;
    ASSERT_EQ(bytes, 6u + 14u * static_cast<DWORD>(count));
    std::set<int> sizes;
    for (int i = 0; i < count; ++i) {
      const BYTE* e = dir + 6 + 14 * i;
      int width = e[0] == 0 ? 256 : e[0];
      sizes.insert(width);
      EXPECT_EQ(e[6] | e[7] << 8, 32) << width << " px is not 32-bit";
      HRSRC image = FindResourceW(module.get(), MAKEINTRESOURCEW(e[12] | e[13] << 8), RT_ICON);
      ASSERT_NE(image, nullptr) << width;
      EXPECT_EQ(SizeofResource(module.get(), image),
                static_cast<DWORD>(e[8] | e[9] << 8 | e[10] << 16 | e[11] << 24));
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256}));
    for (int size : sizes) {
      SCOPED_TRACE(size);
      UniqueIcon icon(static_cast<HICON>(
          LoadImageW(module.get(), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0)));
      ASSERT_TRUE(icon);
      EXPECT_EQ(IconWidth(icon.get()), size);
    }
  }
}

class PlainForm : public Form {
 protected:
  Params CreationParams() override {
    Params p;
    p.visible = false;
    return p;
  }
};

// This test program carries the icon too, so a form of it shows what Morvane's forms show.
TEST(ProgramInfoTest, FormsShowTheIconAtTheSizesOfTheirDpi) {
  ASSERT_TRUE(InitFormRuntime());
  PlainForm form;
  ASSERT_TRUE(form.Load(nullptr, false));
  UINT dpi = GetDpiForWindow(form.hwnd());
  auto icon = [&](WPARAM which) {
    return reinterpret_cast<HICON>(SendMessageW(form.hwnd(), WM_GETICON, which, 0));
  };
  ASSERT_NE(icon(ICON_BIG), nullptr);
  ASSERT_NE(icon(ICON_SMALL), nullptr);
  EXPECT_EQ(IconWidth(icon(ICON_BIG)), GetSystemMetricsForDpi(SM_CXICON, dpi));
  EXPECT_EQ(IconWidth(icon(ICON_SMALL)), GetSystemMetricsForDpi(SM_CXSMICON, dpi));
}

}  // namespace
}  // namespace mv
