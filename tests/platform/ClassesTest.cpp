/*
 * Exercises the platform string list, the file stream and the memory stream through their public
 * calls, one behaviour per test. The string-list tests build lists with SortedList, which sets
 * case sensitivity before switching sorting on, and compare whole lists through Entries. The
 * stream tests share ReadAll, which rewinds before reading, so it returns the whole content
 * wherever the position was left. FileStreamTest puts the process id into its scratch file's name,
 * which keeps concurrent processes apart, and deletes the file after each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace {

// Copies the entries in list order through begin and end, so a whole list compares in one
// EXPECT_EQ.
std::vector<std::string> Entries(const TStringList& list) { return {list.begin(), list.end()}; }

TStringList SortedList(bool caseSensitive) {
  TStringList list;
  list.SetCaseSensitive(caseSensitive);
  list.SetSorted(true);
  return list;
}

TEST(StringList, SortedStaysSortedByCharacter) {
  TStringList list = SortedList(true);
  for (const char* s : {"b", "\xB0\xA1", "B", "a", "\xD2\xBB", "a"}) list.Add(s);
  // Code point order of the tests' locale; the duplicate "a" is ignored.
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"B", "a", "b", "\xD2\xBB", "\xB0\xA1"}));
}

TEST(StringList, FindsWholeEntries) {
  TStringList list = SortedList(true);
  for (const char* s : {"name=1", "kind=2", "zeta=3"}) list.Add(s);
  // Find also reports where a missing text would go in the sorted order kind=2, name=1, zeta=3:
  // "name" sorts between the first two, giving 1; "zz" sorts after all three, giving 3; the empty
  // string sorts before all, giving 0. IndexOf gives -1 for each of them.
  struct {
    const char* Text;
    bool Found;
    int Index;
  } rows[] = {{"kind=2", true, 0}, {"name=1", true, 1}, {"name", false, 1}, {"zz", false, 3}, {"", false, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    int index = -1;
    EXPECT_EQ(list.Find(row.Text, index), row.Found);
    EXPECT_EQ(index, row.Index);
    EXPECT_EQ(list.IndexOf(row.Text), row.Found ? row.Index : -1);
  }
}

TEST(StringList, CaseSensitivityDecidesDuplicates) {
  TStringList sensitive = SortedList(true);
  TStringList insensitive = SortedList(false);
  for (TStringList* list : {&sensitive, &insensitive}) {
    list->Add("Key");
    list->Add("key");
  }
  // With case sensitivity off, "key" counts as a duplicate of "Key" and is dropped without an
  // error, as by default duplicates are ignored.
  EXPECT_EQ(sensitive.Count(), 2);
  EXPECT_EQ(insensitive.Count(), 1);
}

TEST(StringList, SortingSwitchedOnSortsOnce) {
  TStringList list;
  for (const char* s : {"c", "a", "b"}) list.Add(s);
  // Put is allowed while the list is unsorted and replaces "c" with "d"; switching sorting on
  // afterwards orders the entries already there.
  list.Put(0, "d");
  list.SetCaseSensitive(true);
  list.SetSorted(true);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "b", "d"}));
}

TEST(StringList, Errors) {
  TStringList list = SortedList(true);
  list.Add("a");
  struct {
    const char* Name;
    std::function<void()> Call;
    // Put and Insert name a position, which a sorted list refuses; the bounds messages quote the
    // index asked for, here one past the single entry and -1.
    const char* Message;
  } rows[] = {
      {"Put on sorted", [&] { list.Put(0, "b"); }, "Operation not allowed on sorted list"},
      {"Insert on sorted", [&] { list.Insert(0, "b"); }, "Operation not allowed on sorted list"},
      {"Strings past the end", [&] { list.Strings(1); }, "List index out of bounds (1)"},
      {"Delete negative", [&] { list.Delete(-1); }, "List index out of bounds (-1)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    try {
      row.Call();
      ADD_FAILURE() << "no exception";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), row.Message);
    }
  }
  // Only with dupError does adding an existing entry throw; until here the default dropped it
  // silently.
  list.SetDuplicates(dupError);
  try {
    list.Add("a");
    FAIL() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "String list does not allow duplicates");
  }
}

TEST(StringList, TextSplitsAtEveryLineEnd) {
  TStringList list;
  // CRLF, a lone CR and a lone LF each end a line, and Text writes LF after every entry, the last
  // included.
  list.SetText("a\r\nb\rc\nd");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(list.Text(), "a\nb\nc\nd\n");
}

// A scratch file in the test's binary folder, removed afterwards.
class FileStreamTest : public testing::Test {
protected:
  std::string FName = std::string(OVR_TEST_BINARY_DIR) + "/classes_" + std::to_string(getpid()) + ".tmp";
  void TearDown() override { DeleteFile(FName); }
};

std::string ReadAll(TStream& Stream) {
  // The buffer takes the whole size first; SetPosition(0) is needed because writing leaves the
  // position at the end.
  std::string data(static_cast<size_t>(Stream.Size()), '\0');
  Stream.SetPosition(0);
  Stream.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
  return data;
}

// fmCreate combined with a sharing flag still creates (and empties) the file.
TEST_F(FileStreamTest, CreateWithSharingFlagMakesTheFile) {
  {
    TFileStream f(FName, fmCreate);
    f.WriteBuffer("old content", 11);
  }
  // The block above has closed the first stream, so its 11 bytes are on disk; opening again with
  // fmCreate must cut the file to 0 bytes despite the sharing flag.
  TFileStream f(FName, fmCreate | fmShareExclusive);
  EXPECT_EQ(f.Size(), 0);
  f.WriteBuffer("new", 3);
  EXPECT_EQ(ReadAll(f), "new");
}

TEST_F(FileStreamTest, MissingFileRaisesWithItsName) {
  try {
    TFileStream f(FName, fmOpenRead | fmShareDenyNone);
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    // The message quotes the full path and ends with the system's text for the failed open.
    EXPECT_EQ(e.Message(), "Cannot open file \"" + FName + "\". No such file or directory");
  }
}

TEST(MemoryStream, GrowsAndSeeks) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  // After six bytes the position is 6; seeking -2 from there gives 4, so "XYZ" overwrites "ef" and
  // grows the stream to seven bytes.
  m.Seek(-2, soCurrent);
  m.WriteBuffer("XYZ", 3);
  EXPECT_EQ(ReadAll(m), "abcdXYZ");
  char c;
  // ReadAll has left the position at the end, so Read returns 0 bytes; a seek below 0 throws
  // instead of clamping.
  EXPECT_EQ(m.Read(&c, 1), 0);  // at the end
  try {
    m.Seek(-1, soBeginning);
    FAIL() << "no exception";
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Seek before the start of a memory stream");
  }
}

}  // namespace
