// Writes the seed corpora of the fuzz targets, every seed made through our own code: phrase
// databases by the phrase routines, archives by ZipFolder, settings files by IniWriteText.
// Usage: mv_fuzz_corpus CORPUS_DIR   (writes CORPUS_DIR/<target>/<seed>)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cf_html.h"
#include "core/ini.h"
#include "core/program_state.h"
#include "core/zip.h"
#include "fuzz/fuzz_util.h"
#include "store/phrase_db.h"
#include "store/phrase_file.h"
#include "store/record_db.h"

namespace {

namespace fs = mv::fuzz::fs;
using mv::fuzz::ReadFile;
using mv::fuzz::WriteFile;

// The corpus folder named on the command line; every seed goes to g_out/<target>/<seed>, with one
// subfolder per fuzz target.
fs::path g_out;
// The process's scratch folder, where databases, settings files and archives are built before
// their bytes are copied into seeds; ScratchRoot removes it at exit.
fs::path g_work;

// Makes the target's folder if needed, then writes the seed whole, truncating any earlier seed of
// the same name.
void Seed(const char* target, const std::string& name, const std::string& bytes) {
  fs::create_directories(g_out / target);
  WriteFile(g_out / target / name, bytes);
}

// ---- phrase_db: 4 bytes data length, 4 operation bytes, data file, memo file ----

std::string PhraseInput(const std::string& ops) {
  // Reads the files as they stand at the time of the call, so each seed holds whatever the steps
  // before it left in Mv.edb and Mv.EDT.
  std::string data = ReadFile(g_work / "Mv.edb");
  std::string memo = ReadFile(g_work / "Mv.EDT");
  // The data length goes first, least significant byte first, so the target can split data from
  // memo: 1000 bytes gives E8 03 00 00.
  std::string out(4, '\0');
  auto n = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(n >> (8 * i));
  return out + ops + data + memo;
}

std::string Phrase(std::size_t length, char c) { return std::string(length, c); }

void PhraseSeeds() {
  const std::string db = (g_work / "Mv.edb").string();
  // The first entry is built with an explicit length because a literal of NUL bytes would
  // otherwise read as empty; each entry is four operation bytes.
  const std::string ops[] = {std::string("\x00\x00\x00\x00", 4), "\x05\x01\x00\x01",
                             "\x78\x02\x50\x03", "\x01\xFF\x03\x00"};
  // Writes one seed per operation string for the current state, named "<state>-0" to "<state>-3".
  auto seeds = [&](const std::string& name) {
    for (std::size_t i = 0; i < std::size(ops); ++i) {
      Seed("phrase_db", name + "-" + std::to_string(i), PhraseInput(ops[i]));
    }
  };
  // A freshly created database with nothing appended; the states after it build on each other in
  // order.
  mv::CreatePhraseDb(db);
  seeds("new");

  mv::OpenPhraseDb(db);
  mv::AppendPhrase(mv::kDefaultPhrase1);
  mv::AppendPhrase(mv::kDefaultPhrase2);
  mv::ClosePhraseDb();
  seeds("defaults");

  // Adds four more to the two defaults, including an empty phrase, for six records.
  mv::OpenPhraseDb(db);
  mv::AppendPhrase(Phrase(600, 'a'));
  mv::AppendPhrase(Phrase(1200, 'b'));
  mv::AppendPhrase("");
  mv::AppendPhrase(Phrase(500, 'c'));
  mv::ClosePhraseDb();
  seeds("six");

  // Changes the six-record state in place, so this seed depends on the appends above having run.
  mv::OpenPhraseDb(db);
  mv::DeletePhrase(3);
  mv::ReplacePhrase(1, Phrase(20, 'd'));
  mv::ClosePhraseDb();
  seeds("free-list");

  // Deletes through the record-level calls instead of DeletePhrase.
  mv::OpenPhraseDb(db);
  mv::DbGoTo(2);
  mv::DbDelete();
  mv::ClosePhraseDb();
  seeds("marked");

  // Another schema: every fixed type and a memo text field.
  std::vector<mv::DbField> fields = {{"A", 1, 0}, {"B", 2, 0},   {"C", 3, 0},  {"D", 4, 0},
                                     {"E", 5, 0}, {"F", 6, 0},   {"G", 7, 0},  {"H", 8, 0},
                                     {"I", 9, 0}, {"J", 10, 12}, {"K", 12, 0}, {"L", 11, 0}};
  // Written at the same path, so PhraseInput picks this schema's files up as Mv.edb and Mv.EDT.
  mv::DbCreate(db, fields);
  mv::DbOpen(db, "sj");
  // One value per field, in the order of the fields above.
  mv::DbAppend({mv::DbValue::Integer(7), mv::DbValue::Integer(-2), mv::DbValue::Integer(1 << 20),
                mv::DbValue::Integer(-1), mv::DbValue::Float(1.5), mv::DbValue::Float(-2.5),
                mv::DbValue::Bool(true), mv::DbValue::Float(44000.5), mv::DbValue::Integer(3),
                mv::DbValue::Text("fixed"), mv::DbValue::Text(Phrase(700, 'm')),
                mv::DbValue::Bytes(Phrase(30, 'y'))});
  // A second record that gives only the first field.
  mv::DbAppend({mv::DbValue::Integer(1)});
  mv::DbClose("sj");
  seeds("all-types");
}

// ---- unzip: archives written by ZipFolder ----

void ZipSeeds() {
  fs::path data = g_work / "data";
  fs::create_directories(data / "Picture");
  const std::string db = (data / "Mv.edb").string();
  mv::CreatePhraseDb(db);
  mv::OpenPhraseDb(db);
  mv::AppendPhrase(mv::kDefaultPhrase1);
  mv::AppendPhrase(mv::kDefaultPhrase2);
  mv::ClosePhraseDb();
  // The dereference takes for granted that a write into empty content is not refused.
  std::string ini =
      *mv::IniWriteText("", mv::ini_key::kSettingsSection, mv::ini_key::kSendRule, "1");
  WriteFile(data / "Mv.ini", ini);
  WriteFile(data / "Picture" / "Picture.ini",
            *mv::IniWriteText("", "Picture", "1", "C:\\Picture\\1.PNG"));
  // An explicit length of 16 keeps the NUL bytes of the PNG head.
  WriteFile(data / "Picture" / "1.PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  WriteFile(data / "Picture" / "old.zip", "stored, not deflated");

  fs::path zip = g_work / "a.zip";
  // Each call writes over a.zip, so the seed is read right after it, before the next call.
  mv::ZipFolder(data.string(), zip.string());
  Seed("unzip", "data-folder", ReadFile(zip));
  // An archive of one file instead of a folder.
  mv::ZipFolder((data / "Mv.ini").string(), zip.string());
  Seed("unzip", "one-file", ReadFile(zip));
  // A folder holding only an empty subfolder, for an archive with no file entries.
  fs::create_directories(g_work / "empty" / "sub");
  mv::ZipFolder((g_work / "empty").string(), zip.string());
  Seed("unzip", "folder-only", ReadFile(zip));
}

// ---- ini: FuzzedDataProvider strings (section, key, value), then the file content ----

std::string Escaped(const std::string& s) {
  // ConsumeRandomLengthString reads a doubled backslash as one and ends the string at a backslash
  // followed by anything else, so backslashes are doubled and "\n" (backslash, n) closes it: "a\b"
  // becomes "a\\b\n".
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out + "\\n";
}

void IniSeeds() {
  std::string mv_ini;
  struct Item {
    const char* section;
    const char* key;
    const char* value;
  } items[] = {{mv::ini_key::kPositionSection, mv::ini_key::kTop, "500"},
               {mv::ini_key::kPositionSection, mv::ini_key::kLeft, "-30"},
               {mv::ini_key::kSettingsSection, mv::ini_key::kSendRule, "2"},
               {mv::ini_key::kFontSize, mv::ini_key::kFontSize, "12"},
               {mv::ini_key::kListWidthSection, mv::ini_key::kWidth, "3"}};
  // Each write takes the text the previous one returned.
  for (const Item& i : items) mv_ini = *mv::IniWriteText(mv_ini, i.section, i.key, i.value);
  std::string picture;
  for (int n = 1; n <= 9; ++n) {
    picture = *mv::IniWriteText(
        picture, "Picture", std::to_string(n),
        "C:\\Users\\u\\AppData\\Roaming\\Morvane\\Picture\\" + std::to_string(n) + ".GIF");
  }
  // UTF-16LE with its byte order mark, made by following each ASCII byte with a zero byte.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[s]\r\nk=\"quoted\"\r\n; note\r\nx\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  std::string head =
      Escaped(mv::ini_key::kPositionSection) + Escaped(mv::ini_key::kTop) + Escaped("700");
  // Section, key and value come first, in the order the ini target consumes them, then the file
  // content.
  Seed("ini", "mv-ini", head + mv_ini);
  Seed("ini", "picture-ini", Escaped("Picture") + Escaped("3") + Escaped("") + picture);
  Seed("ini", "utf16", Escaped("s") + Escaped("K") + Escaped("v w") + utf16);
  // No content after the strings: the write goes into an empty file.
  Seed("ini", "empty", Escaped("new") + Escaped("key") + Escaped(std::string(300, 'x')));
  // Lines ended by \n, \r and \r\n, with blanks around names and a quoted value.
  Seed("ini", "odd-lines",
       Escaped("S") + Escaped("k") + Escaped("1") + "  [ S ] \nk\n k = ' v ' \r[s]\rk=2\r\n");
}

// ---- image_type: the heads of every known kind and a few that are none ----

void ImageSeeds() {
  const char* heads[] = {"\xFF\xD8\xFF\xE0",
                         "\x89PNG\r\n\x1A\n\0\0\0\rIHDR",
                         "GIF89a",
                         "GIF87a",
                         "II*",
                         "MM\0*",
                         "BM",
                         "\x0A",
                         "<svg",
                         "8BPS\0\x01",
                         "FWS",
                         "\xD7\xCD\xC6\x9A",
                         "\x01",
                         "\xC5\xD0\xD3\xC6",
                         "\0\0\x02",
                         "\0\0\x10",
                         "\0\0\x01",
                         "RIFF",
                         "FORM",
                         "plain text file!"};
  // Lengths in step with heads, one per entry, because several heads contain NUL bytes.
  const std::size_t lengths[] = {4, 16, 6, 6, 3, 4, 2, 1, 4, 6, 3, 4, 1, 4, 3, 3, 3, 4, 4, 16};
  for (std::size_t i = 0; i < std::size(heads); ++i) {
    std::string head(heads[i], lengths[i]);
    // Pads each head with zeros to the 16 bytes the type is decided from.
    head.resize(16, '\0');
    Seed("image_type", "head-" + std::to_string(i), head);
  }
  // Three bytes, fewer than a whole head.
  Seed("image_type", "short", "\xFF\xD8\xFF");
}

// ---- phrase_file: files written by PhraseFileText, and a few that are refused ----

void PhraseFileSeeds() {
  std::string text;
  int bad = 0;
  // Writes four phrases, one of them empty and one with a tab, a quote and a line break.
  mv::PhraseFileText({mv::kDefaultPhrase1, mv::kDefaultPhrase2, "", "tab\tquote\" line\r\nnext"},
                     &text, &bad);
  Seed("phrase_file", "defaults", text);
  // The same text behind a UTF-8 byte order mark and a blank line, with blank lines after it.
  Seed("phrase_file", "bom-blank-lines", "\xEF\xBB\xBF\r\n" + text + "\n\n");
  Seed("phrase_file", "escapes", "\"\\u00e9\\ud83d\\ude00\\/\\b\\f\"\n  \"x\"  \n");
  Seed("phrase_file", "refused", text + "\"open\n\"\\u0000\"\nplain\n");
}

// ---- cf_html: a path (FuzzedDataProvider string), then the clipboard text ----

void CfHtmlSeeds() {
  const std::string path = "C:\\Users\\u\\AppData\\Roaming\\Morvane\\Picture\\1.PNG";
  Seed("cf_html", "file-url",
       Escaped(path) + mv::HtmlClipboardText("<img src=\"file:///C:/Users/u/AppData/Roaming/"
                                             "Morvane/Picture/1.PNG\">"));
  Seed("cf_html", "plain-path",
       Escaped(path) + mv::HtmlClipboardText("<p>x</p><IMG alt='a' SRC=" + path + " />"));
  Seed("cf_html", "share",
       Escaped("\\\\srv\\p\\a b.gif") +
           mv::HtmlClipboardText("<img src=\"file://srv/p/a%20b.gif\" width=1>&#x41;&amp;"));
  // A hand-written header whose end offset lies before its start offset.
  Seed("cf_html", "bad-offsets",
       Escaped("x") + "Version:0.9\r\nStartFragment:0000000090\r\nEndFragment:0000000010\r\n");
}

// ---- team_read: 4 bytes data length, 4 bytes memo length, data, memo, the copy's note ----

std::string Length32(std::size_t n) {
  // The same little-endian four-byte length as PhraseInput; only the low 32 bits of n are kept.
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(n >> (8 * i));
  return out;
}

void TeamSeeds() {
  const std::string db = (g_work / "team.edb").string();
  mv::CreatePhraseDb(db);
  mv::OpenPhraseDb(db);
  mv::AppendPhrase(mv::kDefaultPhrase1);
  mv::AppendPhrase(Phrase(700, 't'));
  mv::AppendPhrase("");
  mv::ClosePhraseDb();
  const std::string data = ReadFile(g_work / "team.edb");
  const std::string memo = ReadFile(g_work / "team.EDT");
  const std::string files = Length32(data.size()) + Length32(memo.size()) + data + memo;
  Seed("team_read", "share", files);
  // The copy's note follows the two files.
  Seed("team_read", "note-2", files + "2\n/mv_fuzz_memory/team");
  Seed("team_read", "note-other-folder", files + "1\n/mv_fuzz_memory/other");
  // The length fields shrink with the cut files, so data and memo still split where the fields
  // say.
  Seed("team_read", "truncated",
       Length32(data.size() / 2) + Length32(memo.size() / 3) + data.substr(0, data.size() / 2) +
           memo.substr(0, memo.size() / 3));
  // Lengths that add up to the 128 bytes that follow, which were not written by the phrase
  // routines.
  Seed("team_read", "garbage", Length32(64) + Length32(64) + std::string(128, '\x5A'));
}

// ---- db_repair: 4 bytes data length, data file, memo file ----

void RepairSeeds() {
  const std::string db = (g_work / "repair.edb").string();
  auto seed = [&](const std::string& name) {
    const std::string data = ReadFile(g_work / "repair.edb");
    Seed("db_repair", name, Length32(data.size()) + data + ReadFile(g_work / "repair.EDT"));
  };
  mv::CreatePhraseDb(db);
  mv::OpenPhraseDb(db);
  // Phrases of 100, 400, 700, 1000, 1300 and 1600 bytes.
  for (int i = 0; i < 6; ++i)
    mv::AppendPhrase(Phrase(100 + 300 * static_cast<std::size_t>(i), 'r'));
  mv::ClosePhraseDb();
  seed("six");
  mv::OpenPhraseDb(db);
  mv::DeletePhrase(2);
  mv::ReplacePhrase(1, Phrase(20, 'q'));
  mv::ClosePhraseDb();
  seed("free-list");
  mv::OpenPhraseDb(db);
  mv::DbGoTo(3);
  mv::DbDelete();
  mv::ClosePhraseDb();
  seed("marked");
  const std::string data = ReadFile(g_work / "repair.edb");
  const std::string memo = ReadFile(g_work / "repair.EDT");
  // The last 700 bytes of the memo are dropped while the data length stays exact.
  Seed("db_repair", "memo-cut", Length32(data.size()) + data + memo.substr(0, memo.size() - 700));
  // Eight bytes are cut from the end of the data, and its length field is lowered to match.
  Seed("db_repair", "data-cut", Length32(data.size() - 8) + data.substr(0, data.size() - 8) + memo);
}

// ---- settings: value, arguments (FuzzedDataProvider strings), Mv.ini, screen numbers ----

void SettingsSeeds() {
  using namespace mv::ini_key;
  std::string ini;
  struct Item {
    const char* section;
    const char* key;
    const char* value;
  } items[] = {
      {kPositionSection, kTop, "512.75"},    {kPositionSection, kLeft, "-30"},
      {kSettingsSection, kSendRule, "2"},    {kFontSize, kFontSize, "5"},
      {kListWidthSection, kWidth, "3.9"},    {kKeepOpenSection, kEnabled, "1"},
      {kSettingsSection, kPictureCopy, "1"}, {kTeamSection, kTeamPath, "\"\\\\srv\\team\\\""}};
  for (const Item& i : items) ini = *mv::IniWriteText(ini, i.section, i.key, i.value);
  // ConsumeIntegral takes its bytes from the end: 1920x1080, a 300x40 bar, one screen.
  std::string screens;
  for (int n : {1080, 1920}) screens += Length32(static_cast<std::size_t>(n));
  screens += std::string("\x1C\x00\x28\x00\x2C\x01", 6);
  for (int n : {1080, 1920}) screens += Length32(static_cast<std::size_t>(n));
  // The value and the arguments are escaped strings ahead of Mv.ini and the screen numbers.
  Seed("settings", "mv-ini", Escaped("  -12.5px") + Escaped("/team\n\"Z:\\\"") + ini + screens);
  // Numbers too large for 64-bit integers, or at the largest such integer.
  Seed("settings", "huge",
       Escaped("99999999999999999999") + Escaped("-TEAM\n") +
           *mv::IniWriteText("", kFontSize, kFontSize, "9223372036854775807") + screens);
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is taken; anything else prints the usage and returns 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: mv_fuzz_corpus CORPUS_DIR\n");
    return 2;
  }
  g_out = argv[1];
  // Named "corpus", so the scratch folder is mv_fuzz_corpus_<pid> under the temporary folder.
  g_work = mv::fuzz::ScratchRoot("corpus");
  // Each seed function builds its files under g_work before writing any of its seeds.
  PhraseSeeds();
  ZipSeeds();
  IniSeeds();
  ImageSeeds();
  PhraseFileSeeds();
  CfHtmlSeeds();
  TeamSeeds();
  RepairSeeds();
  SettingsSeeds();
  std::printf("seeds written to %s\n", g_out.string().c_str());
  return 0;
}
