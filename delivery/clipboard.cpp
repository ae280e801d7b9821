// The user's clipboard saved before a delivery and put back after it, and the phrase put on
// the clipboard for the paste.
#include <cstring>

#include "core/diag_log.h"
#include "core/text.h"
#include "delivery/clipboard_data.h"
#include "delivery/delivery.h"
#include "delivery/offer.h"
#include "runtime/form/handles.h"

namespace mv {
namespace {

// How a format's data handle has to be read and rebuilt. Only memory blocks can be copied
// byte for byte; handing Windows a memory block under a GDI format would give the next
// reader a bogus handle.
enum class DataKind { kGlobal, kBitmap, kPalette, kMetafilePict, kEnhMetafile, kNone };

DataKind KindOf(UINT format) {
  switch (format) {
    case CF_BITMAP:
    case CF_DSPBITMAP:
      return DataKind::kBitmap;
    case CF_PALETTE:
      return DataKind::kPalette;
    case CF_METAFILEPICT:
    case CF_DSPMETAFILEPICT:
      return DataKind::kMetafilePict;
    case CF_ENHMETAFILE:
    case CF_DSPENHMETAFILE:
      return DataKind::kEnhMetafile;
    case CF_OWNERDISPLAY:
      return DataKind::kNone;  // the owner paints it; there is no data
    default:
      break;
  }
  // Private GDI objects of the owner: nothing says what kind of object they are.
  if (format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST) return DataKind::kNone;
  return DataKind::kGlobal;
}

constexpr UINT kFirstRegisteredFormat = 0xC000;

std::wstring FormatName(UINT format) {
  if (format < kFirstRegisteredFormat) return {};
  wchar_t name[256] = L"";
  int n = GetClipboardFormatNameW(format, name, 256);
  return n > 0 ? std::wstring(name, static_cast<size_t>(n)) : std::wstring();
}

void Append(std::vector<uint8_t>* out, const void* p, size_t n) {
  auto bytes = static_cast<const uint8_t*>(p);
  out->insert(out->end(), bytes, bytes + n);
}

bool SaveGlobal(HANDLE h, std::vector<uint8_t>* out) {
  GlobalLock lock(h);
  if (!lock.get()) return false;
  Append(out, lock.get(), lock.size());
  return true;
}

// A bitmap as a 32-bit packed DIB: every pixel survives, whatever the screen depth.
bool SaveBitmap(HANDLE h, std::vector<uint8_t>* out) {
  auto bitmap = static_cast<HBITMAP>(h);
  BITMAP info{};
  if (GetObjectW(bitmap, sizeof(info), &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0)
    return false;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = info.bmWidth;
  header.biHeight = info.bmHeight;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  size_t pixels_size = static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight) * 4;
  out->resize(sizeof(header) + pixels_size);
  std::memcpy(out->data(), &header, sizeof(header));
  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  ScopeExit release([&] { ReleaseDC(nullptr, screen); });
  int lines = GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight),
                        out->data() + sizeof(header), reinterpret_cast<BITMAPINFO*>(out->data()),
                        DIB_RGB_COLORS);
  return lines == info.bmHeight;
}

bool SavePalette(HANDLE h, std::vector<uint8_t>* out) {
  auto palette = static_cast<HPALETTE>(h);
  WORD count = 0;
  if (GetObjectW(palette, sizeof(count), &count) == 0) return false;
  LOGPALETTE header{};
  header.palVersion = 0x300;
  header.palNumEntries = count;
  size_t size = offsetof(LOGPALETTE, palPalEntry) + size_t{count} * sizeof(PALETTEENTRY);
  out->assign(size, 0);
  std::memcpy(out->data(), &header, offsetof(LOGPALETTE, palPalEntry));
  auto entries = reinterpret_cast<PALETTEENTRY*>(out->data() + offsetof(LOGPALETTE, palPalEntry));
  return count == 0 || GetPaletteEntries(palette, 0, count, entries) == count;
}

bool SaveEnhMetafile(HANDLE h, std::vector<uint8_t>* out) {
  auto metafile = static_cast<HENHMETAFILE>(h);
  UINT size = GetEnhMetaFileBits(metafile, 0, nullptr);
  if (size == 0) return false;
  out->resize(size);
  return GetEnhMetaFileBits(metafile, size, out->data()) == size;
}

bool SaveMetafilePict(HANDLE h, std::vector<uint8_t>* out) {
  GlobalLock lock(h);
  if (!lock.get() || lock.size() < sizeof(METAFILEPICT)) return false;
  METAFILEPICT picture;
  std::memcpy(&picture, lock.get(), sizeof(picture));
  UINT size = GetMetaFileBitsEx(picture.hMF, 0, nullptr);
  if (size == 0) return false;
  HMETAFILE metafile = picture.hMF;
  picture.hMF = nullptr;
  out->resize(sizeof(picture) + size);
  std::memcpy(out->data(), &picture, sizeof(picture));
  return GetMetaFileBitsEx(metafile, size, out->data() + sizeof(picture)) == size;
}

bool SaveData(UINT format, HANDLE h, std::vector<uint8_t>* out) {
  switch (KindOf(format)) {
    case DataKind::kGlobal: return SaveGlobal(h, out);
    case DataKind::kBitmap: return SaveBitmap(h, out);
    case DataKind::kPalette: return SavePalette(h, out);
    case DataKind::kEnhMetafile: return SaveEnhMetafile(h, out);
    case DataKind::kMetafilePict: return SaveMetafilePict(h, out);
    case DataKind::kNone: return false;
  }
  return false;
}

UniqueHglobal BlockWith(const void* data, size_t size) {
  UniqueHglobal block(GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size));
  if (!block) return block;
  GlobalLock lock(block.get());
  if (!lock.get()) return UniqueHglobal();
  if (size > 0) std::memcpy(lock.get(), data, size);
  return block;
}

bool PutBlock(UINT format, UniqueHglobal block) {
  if (!block || !SetClipboardData(format, block.get())) return false;
  block.release();  // SetClipboardData owns the handle now.
  return true;
}

bool PutGdiObject(UINT format, HGDIOBJ object) {
  if (!object) return false;
  UniqueGdiObj owned(object);
  if (!SetClipboardData(format, object)) return false;
  owned.release();  // SetClipboardData owns the handle now.
  return true;
}

bool PutBitmap(UINT format, const std::vector<uint8_t>& data) {
  if (data.size() < sizeof(BITMAPINFOHEADER)) return false;
  auto info = reinterpret_cast<const BITMAPINFO*>(data.data());
  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  ScopeExit release([&] { ReleaseDC(nullptr, screen); });
  return PutGdiObject(format, CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT,
                                             data.data() + sizeof(BITMAPINFOHEADER), info,
                                             DIB_RGB_COLORS));
}

bool PutPalette(UINT format, const std::vector<uint8_t>& data) {
  if (data.size() < sizeof(LOGPALETTE)) return false;
  return PutGdiObject(format, CreatePalette(reinterpret_cast<const LOGPALETTE*>(data.data())));
}

bool PutEnhMetafile(UINT format, const std::vector<uint8_t>& data) {
  HENHMETAFILE metafile = SetEnhMetaFileBits(static_cast<UINT>(data.size()), data.data());
  if (!metafile) return false;
  if (SetClipboardData(format, metafile)) return true;  // SetClipboardData owns it now.
  DeleteEnhMetaFile(metafile);
  return false;
}

bool PutMetafilePict(UINT format, const std::vector<uint8_t>& data) {
  if (data.size() <= sizeof(METAFILEPICT)) return false;
  METAFILEPICT picture;
  std::memcpy(&picture, data.data(), sizeof(picture));
  picture.hMF = SetMetaFileBitsEx(static_cast<UINT>(data.size() - sizeof(picture)),
                                  data.data() + sizeof(picture));
  if (!picture.hMF) return false;
  if (PutBlock(format, BlockWith(&picture, sizeof(picture)))) return true;
  DeleteMetaFile(picture.hMF);
  return false;
}

bool PutData(UINT format, DataKind kind, const std::vector<uint8_t>& data) {
  switch (kind) {
    case DataKind::kGlobal: return PutBlock(format, BlockWith(data.data(), data.size()));
    case DataKind::kBitmap: return PutBitmap(format, data);
    case DataKind::kPalette: return PutPalette(format, data);
    case DataKind::kEnhMetafile: return PutEnhMetafile(format, data);
    case DataKind::kMetafilePict: return PutMetafilePict(format, data);
    case DataKind::kNone: return false;
  }
  return false;
}

// Clipboard history (Win+V) and clipboard managers skip content that carries these.
constexpr const wchar_t* kHistoryMarkers[] = {L"ExcludeClipboardContentFromMonitorProcessing",
                                              L"CanIncludeInClipboardHistory"};

}  // namespace

namespace internal {

UINT FormatOfEntry(const ClipboardEntry& entry) {
  if (!entry.name.empty()) {
    UINT registered = RegisterClipboardFormatW(entry.name.c_str());
    if (registered != 0) return registered;
  }
  return entry.format;
}

bool PutEntry(const ClipboardEntry& entry) {
  return PutData(FormatOfEntry(entry), KindOf(entry.format), entry.data);
}

void PutHistoryMarkers() {
  const DWORD zero = 0;
  for (const wchar_t* name : kHistoryMarkers) {
    UINT format = RegisterClipboardFormatW(name);
    if (format != 0) PutBlock(format, BlockWith(&zero, sizeof(zero)));
  }
}

bool IsHistoryMarker(const ClipboardEntry& entry) {
  for (const wchar_t* name : kHistoryMarkers) {
    if (entry.name == name) return true;
  }
  return false;
}

}  // namespace internal

bool SnapshotClipboard(HWND owner, ClipboardSnapshot* snapshot) {
  OpenClipboardScope clipboard(owner);
  if (!clipboard) {
    DiagLog("clipboard held by another program: the user's clipboard could not be saved");
    return false;
  }
  internal::OwnReadScope own_read;  // rendering our own offer here is not the target's paste
  snapshot->entries.clear();
  snapshot->taken = true;
  UINT format = 0;
  while ((format = EnumClipboardFormats(format)) != 0) {
    ClipboardEntry entry;
    entry.format = format;
    entry.name = FormatName(format);
    HANDLE h = GetClipboardData(format);
    if (!h || !SaveData(format, h, &entry.data)) continue;
    snapshot->entries.push_back(std::move(entry));
    if (snapshot->entries.size() >= kMaxSnapshotEntries) break;
  }
  return true;
}

bool RestoreClipboard(HWND owner, const ClipboardSnapshot& snapshot) {
  if (!snapshot.taken) return false;
  OpenClipboardScope clipboard(owner);
  if (!clipboard) return false;
  internal::EmptyClipboardOurselves();
  for (const ClipboardEntry& entry : snapshot.entries) {
    internal::PutEntry(entry);  // one lost format must not stop the rest
  }
  return true;
}

bool CopyTextToClipboard(HWND owner, std::string_view text_gbk) {
  // CF_TEXT is read as GBK: a character only GB18030's four bytes hold is a '?' there, and
  // exact in CF_UNICODETEXT, which every current program takes first.
  std::string ansi = GbkOnly(text_gbk);  // keeps its terminating zero: n + 1 bytes
  std::u16string wide = GbkToUtf16(text_gbk);
  UniqueHglobal ansi_block = BlockWith(ansi.c_str(), ansi.size() + 1);
  UniqueHglobal wide_block = BlockWith(wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  // The code page of CF_TEXT's bytes: a receiver that prefers CF_TEXT on a system of another
  // language converts them as GBK instead of by its own code page.
  const LCID chinese_prc =
      MAKELCID(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), SORT_DEFAULT);
  UniqueHglobal locale_block = BlockWith(&chinese_prc, sizeof chinese_prc);
  if (!ansi_block || !wide_block || !locale_block) return false;
  OpenClipboardScope clipboard(owner);
  if (!clipboard) {
    DiagLog("clipboard held by another program: the phrase could not be put on it");
    return false;
  }
  if (!internal::EmptyClipboardOurselves()) return false;
  bool ok = PutBlock(CF_TEXT, std::move(ansi_block));
  ok = PutBlock(CF_LOCALE, std::move(locale_block)) && ok;
  ok = PutBlock(CF_UNICODETEXT, std::move(wide_block)) && ok;
  internal::PutHistoryMarkers();
  return ok;
}

}  // namespace mv
