// The record database at its edges: field lists, refused and repaired files, the current
// record, closing by name, every field type, the purge in chunks, failed writes.
#include <gtest/gtest.h>

#include "fault_fs.h"
#include "store/db_check.h"
#include "store/record_db.h"
#include "store_test_util.h"

namespace mv::test {
namespace {

using RecordDbTest = StoreTest;

const std::string kChinese = "\xBF\xEC\xBD\xDD\xC4\xDA\xC8\xDD";  // 快捷内容

TEST_F(RecordDbTest, FieldListChecks) {
  // A code of 0 means the create succeeds.
  struct Case {
    const char* name;
    std::vector<DbField> fields;
    int code;
  } cases[] = {
      {"no field", {}, dberr::kNoFields},
      {"empty first name", {{"", 3, 0}, {"a", 3, 0}}, dberr::kNoFields},
      {"list ends at an empty name", {{"a", 3, 0}, {"", 0, 0}, {"1bad", 99, 0}}, 0},
      {"digit first", {{"1abc", 3, 0}}, dberr::kBadFieldName},
      {"underscore", {{"a_b", 3, 0}}, dberr::kBadFieldName},
      {"17 bytes", {{"abcdefghijklmnopq", 3, 0}}, dberr::kBadFieldName},
      {"16 bytes", {{"abcdefghijklmnop", 3, 0}}, 0},
      {"letters and digits", {{"a1B2", 3, 0}}, 0},
      {"Chinese", {{kChinese, 11, 20}}, 0},
      {"full-width letter first", {{"\xA3\xC1x", 3, 0}}, 0},
      {"full-width digit first", {{"\xA3\xB1x", 3, 0}}, dberr::kBadFieldName},
      {"full-width digit later", {{"x\xA3\xB1", 3, 0}}, 0},
      {"full-width comma", {{"x\xA3\xAC", 3, 0}}, dberr::kBadFieldName},
      {"half a character", {{"x\xBF", 3, 0}}, dberr::kBadFieldName},
      {"type 0", {{"a", 0, 0}}, dberr::kBadFieldType},
      {"type 13", {{"a", 13, 0}}, dberr::kBadFieldType},
      {"text width 0", {{"a", 10, 0}}, dberr::kBadFieldSize},
      {"text width 1025", {{"a", 10, 1025}}, dberr::kBadFieldSize},
      {"text width 1024", {{"a", 10, 1024}}, 0},
      {"same name in another case", {{"Abc", 3, 0}, {"aBC", 4, 0}}, dberr::kDuplicateField},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, so a file created by one case cannot affect the next.
    fs::path path = dir_ / ("t" + std::to_string(i++) + ".edb");
    EXPECT_EQ(DbCreate(GbkPath(path), c.fields), c.code == 0);
    EXPECT_EQ(DbLastError(), c.code);
    // A refused create leaves no file behind.
    EXPECT_EQ(fs::exists(path), c.code == 0);
  }
  // An empty path is refused.
  EXPECT_FALSE(DbCreate("", {{"a", 3, 0}}));
}

TEST_F(RecordDbTest, PathsGetTheirExtensions) {
  struct Case {
    const char* path;
    const char* data;
    const char* memo;
  } cases[] = {
      {"/x/Mv", "/x/Mv.EDB", "/x/Mv.EDT"},
      {"/x.y/Mv", "/x.y/Mv.EDB", "/x.y/Mv.EDT"},
      {"Mv.edb", "Mv.edb", "Mv.EDT"},
      {"a/Mv.", "a/Mv.", "a/Mv.EDT"},
#ifdef _WIN32
      {"C:\\x.y\\Mv", "C:\\x.y\\Mv.EDB", "C:\\x.y\\Mv.EDT"},
      // 0x5C as the trail byte of a double-byte character is no separator.
      {"d.x\\\x95\x5C", "d.x\\\x95\x5C.EDB", "d.x\\\x95\x5C.EDT"},
      {"a\x95\x5C.db", "a\x95\x5C.db", "a\x95\x5C.EDT"},
#else
      // Bytes of UTF-8 names are no GBK pairs: "中" is E4 B8 AD.
      {"/a.b/\xE4\xB8\xAD/Mv", "/a.b/\xE4\xB8\xAD/Mv.EDB", "/a.b/\xE4\xB8\xAD/Mv.EDT"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DataFilePath(c.path), c.data);
    EXPECT_EQ(MemoFilePath(DataFilePath(c.path)), c.memo);
  }

  ASSERT_TRUE(DbCreate(GbkPath(dir_ / "plain"), {{"n", 3, 0}}));
  EXPECT_TRUE(fs::exists(dir_ / "plain.EDB"));
  EXPECT_FALSE(fs::exists(dir_ / "plain.EDT"));  // no memo field, no memo file
}

// Every type code through append, read and modify, and the record layout it gives.
TEST_F(RecordDbTest, EveryFieldType) {
  std::vector<DbField> fields = {
      {"u8", 1, 0},  {"i16", 2, 0},  {"i32", 3, 0},   {"i64", 4, 0},
      {"f32", 5, 0}, {"f64", 6, 0},  {"flag", 7, 0},  {"when", 8, 0},
      {"v9", 9, 0},  {"fix", 10, 6}, {"blob", 11, 0}, {"memo", 12, 0},
  };
  ASSERT_TRUE(DbCreate(db_, fields));
  std::string data = Data();
  // Each record starts with 4 bytes, and then the field widths follow in order. The u8 and flag
  // fields take 1 byte, blob and memo take 4, and fix takes its width of 6, giving 58 bytes in
  // all.
  EXPECT_EQ(I32At(data, 24), 4 + 1 + 2 + 4 + 8 + 4 + 8 + 1 + 8 + 4 + 6 + 4 + 4);
  // Field descriptors are 72 bytes each from 116. The width is at +28 and the field's offset in
  // the record is at +24.
  EXPECT_EQ(I32At(data, 116 + 72 * 9 + 28), 6);   // the text width is recorded
  EXPECT_EQ(I32At(data, 116 + 72 * 10 + 28), 0);  // other types record 0
  // The memo field's offset is 54, the sum of the record start and every earlier field's width.
  EXPECT_EQ(I32At(data, 116 + 72 * 11 + 24), 4 + 1 + 2 + 4 + 8 + 4 + 8 + 1 + 8 + 4 + 6 + 4);

  // The database is opened under alias "t" and closed as "T" at the end, so aliases match without
  // regard to case.
  ASSERT_TRUE(DbOpen(db_, "t"));
  // The values test the limits: 300 into one byte, 2^40 into i64, 1e9 as a date, eight bytes into
  // a 6-byte text field, and a zero byte inside both binary and memo text.
  ASSERT_TRUE(DbAppend({DbValue::Integer(300), DbValue::Integer(-2), DbValue::Integer(-70000),
                        DbValue::Integer(1LL << 40), DbValue::Float(1.5), DbValue::Float(-2.25),
                        DbValue::Bool(true), DbValue::Float(1e9), DbValue::Integer(9),
                        DbValue::Text("abcdefgh"), DbValue::Bytes(std::string("a\0b", 3)),
                        DbValue::Text(std::string("xy\0z", 4))}));
  struct Case {
    const char* field;
    DbValue::Kind kind;
    long long integer;
    double number;
    std::string bytes;
  } cases[] = {
      {"U8", DbValue::Kind::kInteger, 44, 0, {}},  // low byte of 300
      {"i16", DbValue::Kind::kInteger, -2, 0, {}},
      {"i32", DbValue::Kind::kInteger, -70000, 0, {}},
      {"i64", DbValue::Kind::kInteger, 1LL << 40, 0, {}},
      {"f32", DbValue::Kind::kFloat, 0, 1.5, {}},
      {"f64", DbValue::Kind::kFloat, 0, -2.25, {}},
      {"flag", DbValue::Kind::kBool, 1, 0, {}},
      {"when", DbValue::Kind::kFloat, 0, 2958465, {}},  // clamped on reading
      {"v9", DbValue::Kind::kInteger, 9, 0, {}},
      {"fix", DbValue::Kind::kText, 0, 0, "abcdef"},  // cut to the width
      {"blob", DbValue::Kind::kBytes, 0, 0, std::string("a\0b", 3)},
      {"memo", DbValue::Kind::kText, 0, 0, "xy"},  // read up to the zero byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    DbValue v = DbRead(c.field);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.integer, c.integer);
    EXPECT_EQ(v.number, c.number);
    EXPECT_EQ(v.bytes, c.bytes);
  }
  // Modify leaves kNone fields alone; wrong kinds fail without writing.
  EXPECT_FALSE(DbModify({DbValue::Text("x")}));
  EXPECT_EQ(DbLastError(), dberr::kBadFieldType);
  EXPECT_FALSE(DbModify({{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, DbValue::Text("not bytes")}));
  EXPECT_FALSE(DbModify({{}, {}, {}, {}, {}, {}, {}, {}, {}, DbValue::Bytes("not text")}));
  // Empty values leave fields as they are, and the value past the twelfth field is ignored.
  ASSERT_TRUE(DbModify({{}, DbValue::Integer(7), {}, {}, {}, {}, {}, {}, {}, {},
                        DbValue::Bytes("new"), {}, DbValue::Text("beyond the last field")}));
  // The u8 field still reads 44, and memo field 12 still reads "xy", so only fields 2 and 11
  // changed.
  EXPECT_EQ(DbRead(1).integer, 44);
  EXPECT_EQ(DbRead(2).integer, 7);
  EXPECT_EQ(DbRead(11).bytes, "new");
  EXPECT_EQ(DbRead(12).bytes, "xy");
  // Unknown fields read as no value.
  EXPECT_EQ(DbRead(13).kind, DbValue::Kind::kNone);
  EXPECT_EQ(DbRead(0).kind, DbValue::Kind::kNone);
  EXPECT_EQ(DbRead("nosuch").kind, DbValue::Kind::kNone);
  // A missing record reads as the empty value of the field's kind.
  ASSERT_TRUE(DbAppend({}));
  EXPECT_EQ(DbRead("fix").kind, DbValue::Kind::kText);
  EXPECT_EQ(DbRead("fix").bytes, "");
  EXPECT_EQ(DbRead("i64").integer, 0);
  DbClose("T");
}

// A one-byte field ends each record, so the last record read for the purge ends with it: the
// purge must look at the memo fields only and stay inside the records it read.
TEST_F(RecordDbTest, PurgeWithANarrowFieldEndingTheRecord) {
  // The memo field comes first and the one-byte flag last, so the flag is the last byte of each
  // record.
  ASSERT_TRUE(DbCreate(db_, {{"memo", 12, 0}, {"flag", 7, 0}}));
  ASSERT_TRUE(DbOpen(db_, "t"));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(DbAppend({DbValue::Text("value " + std::to_string(i)), DbValue::Bool(i == 2)}));
  }
  // Record 2 is removed. Old record 3, the only one with the flag set, must become record 2 with
  // its memo text intact.
  DbGoTo(2);
  ASSERT_TRUE(DbDelete());
  ASSERT_TRUE(DbPurge());
  ASSERT_EQ(DbRecordCount(), 2);
  DbGoTo(1);
  EXPECT_EQ(DbRead("memo").bytes, "value 0");
  EXPECT_EQ(DbRead("flag").integer, 0);
  DbGoTo(2);
  EXPECT_EQ(DbRead("memo").bytes, "value 2");
  EXPECT_EQ(DbRead("flag").integer, 1);
  DbClose("t");
}

// Two fixed-text fields claiming widths of about 1.4 and 1 billion bytes: the full check adds
// up the widths and must name the faults, not overflow.
TEST_F(RecordDbTest, CheckOfHugeFieldWidths) {
  ASSERT_TRUE(DbCreate(db_, {{"a", 10, 5}, {"b", 10, 5}}));
  std::string data = Data();
  // The width sits at +28 in each 72-byte descriptor from 116. Both widths are set to values whose
  // sum passes the 32-bit range.
  PutI32At(data, 116 + 28, 0x55555551);
  PutI32At(data, 116 + 72 + 28, 0x3F000000);
  WriteAll(edb_, data);
  DbCheckResult check = CheckRecordDb(db_);
  EXPECT_FALSE(check.sound());
  // The open refuses the same file that the check reports as unsound.
  EXPECT_FALSE(DbOpen(db_, "t"));
}

TEST_F(RecordDbTest, GoToClamps) {
  MakePhrases({"a", "b", "c"});
  ASSERT_TRUE(OpenPhraseDb(db_));
  struct Case {
    int n, current;
  } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {1 << 30, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_TRUE(DbGoTo(c.n));
    EXPECT_EQ(DbCurrentRecord(), c.current);
  }
  ClosePhraseDb();
  ASSERT_TRUE(CreatePhraseDb(GbkPath(dir_ / "empty.edb")));
  ASSERT_TRUE(DbOpen(GbkPath(dir_ / "empty.edb"), "e"));
  // With no records, GoTo succeeds and reports 1, but there is no record to delete.
  EXPECT_TRUE(DbGoTo(5));
  EXPECT_EQ(DbCurrentRecord(), 1);
  EXPECT_FALSE(DbDelete());
  EXPECT_EQ(DbLastError(), dberr::kNoCurrentRecord);
  DbClose("e");
  // After the only database closes, there is no current database.
  EXPECT_FALSE(DbGoTo(1));
  EXPECT_EQ(DbLastError(), dberr::kNoCurrentDb);
}

TEST_F(RecordDbTest, CloseByAliasFileNameOrPath) {
  ASSERT_TRUE(CreatePhraseDb(GbkPath(dir_ / "one.edb")));
  ASSERT_TRUE(CreatePhraseDb(GbkPath(dir_ / "two.edb")));
  struct Case {
    const char* name;
    std::string close;
    bool closed;
  } cases[] = {
      {"alias ignoring case", "FIRST", true},
      {"file name", "one.edb", true},
      {"full path", GbkPath(dir_ / "one.edb"), true},
      {"unknown", "nosuch", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are opened fresh in each case.
    ASSERT_TRUE(DbOpen(GbkPath(dir_ / "one.edb"), "first"));
    ASSERT_TRUE(DbOpen(GbkPath(dir_ / "two.edb"), "second"));
    DbClose(c.close);
    // The reopen under a new alias succeeds only when the close released one.edb.
    EXPECT_EQ(DbOpen(GbkPath(dir_ / "one.edb"), "again"), c.closed);
    DbCloseAll();
  }
  // Closing another database keeps the current one; closing the current leaves none.
  ASSERT_TRUE(DbOpen(GbkPath(dir_ / "one.edb"), "first"));
  ASSERT_TRUE(DbOpen(GbkPath(dir_ / "two.edb"), "second"));
  // The phrase goes to two.edb, the database opened last.
  ASSERT_TRUE(AppendPhrase("in two"));
  DbClose("first");
  EXPECT_EQ(DbRecordCount(), 1);
  // An empty name closes the current database.
  DbClose("");
  EXPECT_EQ(DbRecordCount(), 0);
  EXPECT_EQ(DbLastError(), dberr::kNoCurrentDb);
  // An alias that starts with a digit is refused.
  EXPECT_FALSE(DbOpen(GbkPath(dir_ / "one.edb"), "1bad"));
}

// Bytes changed in a sound pair of files, and what open says; nothing may change on disk.
TEST_F(RecordDbTest, DamagedHeadersAreRefusedUntouched) {
  struct Case {
    const char* name;
    bool memo;  // which file to change
    std::size_t offset;
    std::string bytes;
    int code;
  } cases[] = {
      {"magic", false, 0, "WEDX", dberr::kNotDatabase},
      {"record length 0", false, 24, std::string(4, '\0'), dberr::kNotDatabase},
      {"negative count", false, 16, "\xFF\xFF\xFF\xFF", dberr::kNotDatabase},
      {"serial 0", false, 20, std::string(4, '\0'), dberr::kNotDatabase},
      {"version too new", false, 4, std::string("\x01\x00\x01\x00", 4), dberr::kVersionTooNew},
      {"no fields", false, 112, std::string(4, '\0'), dberr::kNotDatabase},
      {"descriptors missing", false, 112, std::string("\x02\x00\x00\x00", 4),
       dberr::kNotDatabase},
      {"name without zero", false, 116, std::string(17, 'a'), dberr::kNotDatabase},
      {"type 13", false, 136, std::string("\x0D\x00\x00\x00", 4), dberr::kNotDatabase},
      {"negative offset", false, 140, "\xFF\xFF\xFF\xFF", dberr::kNotDatabase},
      {"field outside the record", false, 140, std::string("\x06\x00\x00\x00", 4),
       dberr::kNotDatabase},
      {"memo magic", true, 0, "WEDX", dberr::kMemoReadFailed},
      {"memo no blocks", true, 16, std::string(4, '\0'), dberr::kMemoReadFailed},
      {"memo free count", true, 20, std::string("\x03\x00\x00\x00", 4), dberr::kMemoReadFailed},
      {"memo free head", true, 24, std::string("\x03\x00\x00\x00", 4), dberr::kMemoReadFailed},
      {"memo version", true, 4, std::string("\x00\x00\x02\x00", 4), dberr::kMemoVersion},
  };
  // The files are built once, and each case changes a copy of the sound bytes.
  MakePhrases({"p1", "p2"});
  const std::string data = Data();
  const std::string memo = Memo();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = c.memo ? memo : data;
    bad.replace(c.offset, c.bytes.size(), c.bytes);
    WriteAll(c.memo ? edt_ : edb_, bad);
    // Both open modes must refuse the file with the same code.
    for (bool read_only : {true, false}) {
      EXPECT_FALSE(OpenPhraseDb(db_, read_only));
      EXPECT_EQ(DbLastError(), c.code);
    }
    // The refused file is byte-for-byte unchanged.
    EXPECT_EQ(ReadAll(c.memo ? edt_ : edb_), bad);
    // Both files are restored so the next case starts from a sound pair.
    WriteAll(edb_, data);
    WriteAll(edt_, memo);
  }
  // A data file shorter than its header is not a database.
  WriteAll(edb_, data.substr(0, 100));
  EXPECT_FALSE(OpenPhraseDb(db_));
  EXPECT_EQ(DbLastError(), dberr::kNotDatabase);
  fs::remove(edb_);
  EXPECT_FALSE(OpenPhraseDb(db_));
  EXPECT_EQ(DbLastError(), dberr::kFileNotFound);
}

// Read-only (the phrase list), a file that needs mending shows every phrase that reads, as
// the read-write open will leave it, and stays as it is.
TEST_F(RecordDbTest, ShortDataFileIsReadReadOnlyAndRepairedReadWrite) {
  MakePhrases({"p1", "p2", "p3"});
  std::string data = Data();
  // The header claims 5 records, while the file holds 3 full records and 3 bytes of a fourth.
  PutI32At(data, 16, 5);
  data += "\x01\x02\x03";  // a partial fourth record
  WriteAll(edb_, data);
  ASSERT_TRUE(OpenPhraseDb(db_, true));
  EXPECT_EQ(PhraseTotal(), 3);
  std::vector<std::string> all;
  EXPECT_TRUE(ReadAllPhrases(&all));
  EXPECT_EQ(all, (std::vector<std::string>{"p1", "p2", "p3"}));
  // A number past the last readable record gives the last phrase, as GoTo clamps.
  EXPECT_EQ(ReadPhrase(5), "p3");
  ClosePhraseDb();
  EXPECT_EQ(Data(), data);

  ASSERT_TRUE(OpenPhraseDb(db_));
  EXPECT_EQ(PhraseTotal(), 3);
  EXPECT_EQ(ReadPhrase(3), "p3");
  ClosePhraseDb();
  std::string repaired = Data();
  // The read-write open cuts the file to 188 + 3 × 8 bytes and sets the count to 3 and the next
  // number to 4.
  EXPECT_EQ(repaired.size(), 188u + 3 * 8);
  EXPECT_EQ(I32At(repaired, 16), 3);
  EXPECT_EQ(I32At(repaired, 20), 4);
}

// Repairs wait until both files passed their checks: a refused open changes nothing.
TEST_F(RecordDbTest, RefusedOpenRepairsNothing) {
  MakePhrases({"p1", "p2", "p3"});
  std::string data = Data();
  // The data file needs repair, but the memo file, with its magic changed and cut to two blocks,
  // refuses the open.
  PutI32At(data, 16, 5);
  data += "\x01\x02";
  WriteAll(edb_, data);
  std::string memo = Memo().substr(0, 2 * 512);
  memo[0] = 'X';
  WriteAll(edt_, memo);
  EXPECT_FALSE(OpenPhraseDb(db_));
  EXPECT_EQ(DbLastError(), dberr::kMemoReadFailed);
  EXPECT_EQ(Data(), data);
  EXPECT_EQ(Memo(), memo);
}

TEST_F(RecordDbTest, LongDataFileIsCutByReadWriteOpenOnly) {
  MakePhrases({"p1"});
  std::string data = Data() + std::string(5, 'z');
  WriteAll(edb_, data);
  ASSERT_TRUE(OpenPhraseDb(db_, true));
  EXPECT_EQ(ReadPhrase(1), "p1");
  ClosePhraseDb();
  EXPECT_EQ(Data(), data);
  ASSERT_TRUE(OpenPhraseDb(db_));
  ClosePhraseDb();
  // The read-write open keeps 188 + 8 bytes, the header plus one record.
  EXPECT_EQ(Data().size(), 196u);
}

TEST_F(RecordDbTest, ShortMemoFileIsReadReadOnlyAndRepairedReadWrite) {
  MakePhrases({"p1", "p2", "p3"});
  // Phrase 3's block 3 keeps only 100 bytes, so it reads empty while p1 and p2 read.
  std::string memo = Memo().substr(0, 3 * 512 + 100);  // block 3 cut in the middle
  WriteAll(edt_, memo);
  ASSERT_TRUE(OpenPhraseDb(db_, true));
  std::vector<std::string> all;
  EXPECT_TRUE(ReadAllPhrases(&all));
  EXPECT_EQ(all, (std::vector<std::string>{"p1", "p2", ""}));
  EXPECT_EQ(ReadPhrase(2), "p2");
  ClosePhraseDb();
  EXPECT_EQ(Memo(), memo);
  ASSERT_TRUE(OpenPhraseDb(db_));
  EXPECT_EQ(ReadPhrase(2), "p2");
  EXPECT_EQ(ReadPhrase(3), "");  // its block is gone
  ClosePhraseDb();
  // The repaired block count of 3 covers header block 0 and the two whole blocks.
  EXPECT_EQ(I32At(Memo(), 16), 3);
}

TEST_F(RecordDbTest, DeleteMarksAndPurgeRemovesOnlyMarked) {
  MakePhrases({"p1", "p2", "p3"});
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(DbGoTo(2));
  ASSERT_TRUE(DbDelete());
  ASSERT_TRUE(DbDelete());  // already marked: stays marked
  EXPECT_EQ(DbCurrentRecord(), 2);
  EXPECT_EQ(PhraseTotal(), 3);
  EXPECT_EQ(ReadCurrentPhrase(), "p2");  // still readable
  // Marking stores the record number as negative: record 2 holds -2 at 188 + 8.
  EXPECT_EQ(I32At(Data(), 188 + 8), -2);
  ASSERT_TRUE(DbPurge());
  // After the purge, current record 2 is gone and the current record becomes 1.
  EXPECT_EQ(DbCurrentRecord(), 1);
  EXPECT_EQ(PhraseTotal(), 2);
  EXPECT_EQ(ReadPhrase(2), "p3");

  // The object is created before the reopen so that the purge below is counted.
  FaultFileSystem counting;
  ClosePhraseDb();
  ASSERT_TRUE(OpenPhraseDb(db_));
  ASSERT_TRUE(DbGoTo(2));
  ASSERT_TRUE(DbPurge());  // nothing marked: nothing written
  EXPECT_EQ(DbCurrentRecord(), 1);
  EXPECT_EQ(counting.writes(), 0);
  ClosePhraseDb();
}

// Records wider than the purge buffer's share move in several chunks and keep their order.
TEST_F(RecordDbTest, PurgeAcrossChunks) {
  ASSERT_TRUE(DbCreate(db_, {{"n", 3, 0}, {"pad", 10, 1000}, {"memo", 11, 0}}));
  ASSERT_TRUE(DbOpen(db_, "t"));
  constexpr int kRecords = 400;  // 1012-byte records: 161 per chunk
  for (int i = 1; i <= kRecords; ++i) {
    ASSERT_TRUE(DbAppend({DbValue::Integer(i), DbValue::Text("pad"),
                          DbValue::Bytes(i % 2 == 0 ? std::string(600, 'e') : "m" + std::to_string(i))}));
  }
  for (int i = 1; i <= kRecords; ++i) {
    if (i % 3 != 0) continue;
    ASSERT_TRUE(DbGoTo(i));
    ASSERT_TRUE(DbDelete());
  }
  ASSERT_TRUE(DbPurge());
  int expected = 0;
  int k = 0;
  for (int i = 1; i <= kRecords; ++i) {
    if (i % 3 == 0) continue;
    ++k;
    ++expected;
    ASSERT_TRUE(DbGoTo(k));
    ASSERT_EQ(DbRead(1).integer, i);
    ASSERT_EQ(DbRead(3).bytes, i % 2 == 0 ? std::string(600, 'e') : "m" + std::to_string(i));
  }
  EXPECT_EQ(DbRecordCount(), expected);
  DbClose("t");
  std::string data = Data();
  EXPECT_EQ(data.size(), 116u + 3 * 72 + static_cast<std::size_t>(expected) * 1012);
}

TEST_F(RecordDbTest, FailedMemoWriteLeavesTheRecordAlone) {
  MakePhrases({"p1", "p2"});
  ASSERT_TRUE(OpenPhraseDb(db_));
  {
    // The database is reopened while the faults are in scope, and each change below fails. After
    // the scope ends, a fresh open must show the two phrases unchanged.
    FaultFileSystem faults;
    faults.FailFrom(0);
    ClosePhraseDb();
    ASSERT_TRUE(OpenPhraseDb(db_));
    EXPECT_FALSE(ReplacePhrase(1, std::string(900, 'n')));
    EXPECT_EQ(DbLastError(), dberr::kMemoAccess);
    EXPECT_FALSE(AppendPhrase("p3"));
    EXPECT_FALSE(DeletePhrase(2));
    ClosePhraseDb();
  }
  ASSERT_TRUE(OpenPhraseDb(db_));
  EXPECT_EQ(PhraseTotal(), 2);
  EXPECT_EQ(ReadPhrase(1), "p1");
  EXPECT_EQ(ReadPhrase(2), "p2");
  ClosePhraseDb();
}

TEST_F(RecordDbTest, ReadOnlyDatabaseRefusesChanges) {
  MakePhrases({"p1"});
  const std::string data = Data();
  const std::string memo = Memo();
  ASSERT_TRUE(OpenPhraseDb(db_, true));
  EXPECT_FALSE(AppendPhrase("x"));
  EXPECT_FALSE(ReplacePhrase(1, "x"));
  EXPECT_FALSE(DeletePhrase(1));
  EXPECT_EQ(ReadPhrase(1), "p1");
  ClosePhraseDb();
  // All three changes were refused, and neither file changed on disk.
  EXPECT_EQ(Data(), data);
  EXPECT_EQ(Memo(), memo);
}

TEST_F(RecordDbTest, CreateRefusesAFileOpenInThisProcess) {
  MakePhrases({"p1"});
  ASSERT_TRUE(OpenPhraseDb(db_));
  EXPECT_FALSE(CreatePhraseDb(db_));
  // Creating over a database this process holds open fails with kSharing, and the open database
  // still reads.
  EXPECT_EQ(DbLastError(), dberr::kSharing);
  EXPECT_EQ(ReadPhrase(1), "p1");
  ClosePhraseDb();
}

TEST_F(RecordDbTest, ErrorTextsAreGbk) {
  EXPECT_EQ(GbkToUtf8(DbErrorText(dberr::kAlreadyOpen)), "指定数据库已经被打开");
  EXPECT_EQ(GbkToUtf8(DbErrorText(dberr::kNoCurrentDb)), "未设置当前数据库");
  EXPECT_EQ(GbkToUtf8(DbErrorText(dberr::kNoFields)), "字段数目必须大于 0 ");
  // Code 0 has an empty text.
  EXPECT_EQ(DbErrorText(0), "");
}

}  // namespace
}  // namespace mv::test
