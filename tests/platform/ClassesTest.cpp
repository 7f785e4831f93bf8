#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace {

std::vector<std::string> Entries(const TStringList& List) { return {List.begin(), List.end()}; }

TStringList SortedList(bool CaseSensitive) {
  TStringList List;
  List.SetCaseSensitive(CaseSensitive);
  List.SetSorted(true);
  return List;
}

TEST(StringList, SortedStaysSortedByCharacter) {
  TStringList List = SortedList(true);
  for (const char* S : {"b", "\xB0\xA1", "B", "a", "\xD2\xBB", "a"}) List.Add(S);
  // Code point order of the tests' locale; the duplicate "a" is ignored.
  EXPECT_EQ(Entries(List), (std::vector<std::string>{"B", "a", "b", "\xD2\xBB", "\xB0\xA1"}));
}

TEST(StringList, FindsWholeEntries) {
  TStringList List = SortedList(true);
  for (const char* S : {"name=1", "kind=2", "zeta=3"}) List.Add(S);
  struct {
    const char* Text;
    bool Found;
    int Index;
  } Rows[] = {{"kind=2", true, 0}, {"name=1", true, 1}, {"name", false, 1}, {"zz", false, 3}, {"", false, 0}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    int Index = -1;
    EXPECT_EQ(List.Find(Row.Text, Index), Row.Found);
    EXPECT_EQ(Index, Row.Index);
    EXPECT_EQ(List.IndexOf(Row.Text), Row.Found ? Row.Index : -1);
  }
}

TEST(StringList, CaseSensitivityDecidesDuplicates) {
  TStringList Sensitive = SortedList(true);
  TStringList Insensitive = SortedList(false);
  for (TStringList* List : {&Sensitive, &Insensitive}) {
    List->Add("Key");
    List->Add("key");
  }
  EXPECT_EQ(Sensitive.Count(), 2);
  EXPECT_EQ(Insensitive.Count(), 1);
}

TEST(StringList, SortingSwitchedOnSortsOnce) {
  TStringList List;
  for (const char* S : {"c", "a", "b"}) List.Add(S);
  List.Put(0, "d");
  List.SetCaseSensitive(true);
  List.SetSorted(true);
  EXPECT_EQ(Entries(List), (std::vector<std::string>{"a", "b", "d"}));
}

TEST(StringList, Errors) {
  TStringList List = SortedList(true);
  List.Add("a");
  struct {
    const char* Name;
    std::function<void()> Call;
    const char* Message;
  } Rows[] = {
      {"Put on sorted", [&] { List.Put(0, "b"); }, "Operation not allowed on sorted list"},
      {"Insert on sorted", [&] { List.Insert(0, "b"); }, "Operation not allowed on sorted list"},
      {"Strings past the end", [&] { List.Strings(1); }, "List index out of bounds (1)"},
      {"Delete negative", [&] { List.Delete(-1); }, "List index out of bounds (-1)"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    try {
      Row.Call();
      ADD_FAILURE() << "no exception";
    } catch (const EListError& E) {
      EXPECT_EQ(E.Message(), Row.Message);
    }
  }
  List.SetDuplicates(dupError);
  try {
    List.Add("a");
    FAIL() << "no exception";
  } catch (const EListError& E) {
    EXPECT_EQ(E.Message(), "String list does not allow duplicates");
  }
}

TEST(StringList, TextSplitsAtEveryLineEnd) {
  TStringList List;
  List.SetText("a\r\nb\rc\nd");
  EXPECT_EQ(Entries(List), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(List.Text(), "a\nb\nc\nd\n");
}

// A scratch file in the test's binary folder, removed afterwards.
class FileStreamTest : public testing::Test {
protected:
  std::string FName = std::string(OVR_TEST_BINARY_DIR) + "/classes_" + std::to_string(getpid()) + ".tmp";
  void TearDown() override { DeleteFile(FName); }
};

std::string ReadAll(TStream& Stream) {
  std::string Data(static_cast<size_t>(Stream.Size()), '\0');
  Stream.SetPosition(0);
  Stream.ReadBuffer(Data.data(), static_cast<int32_t>(Data.size()));
  return Data;
}

// fmCreate combined with a sharing flag still creates (and empties) the file.
TEST_F(FileStreamTest, CreateWithSharingFlagMakesTheFile) {
  {
    TFileStream F(FName, fmCreate);
    F.WriteBuffer("old content", 11);
  }
  TFileStream F(FName, fmCreate | fmShareExclusive);
  EXPECT_EQ(F.Size(), 0);
  F.WriteBuffer("new", 3);
  EXPECT_EQ(ReadAll(F), "new");
}

TEST_F(FileStreamTest, MissingFileRaisesWithItsName) {
  try {
    TFileStream F(FName, fmOpenRead | fmShareDenyNone);
    FAIL() << "no exception";
  } catch (const EFOpenError& E) {
    EXPECT_EQ(E.Message(), "Cannot open file \"" + FName + "\". No such file or directory");
  }
}

TEST(MemoryStream, GrowsAndSeeks) {
  TMemoryStream M;
  M.WriteBuffer("abcdef", 6);
  M.Seek(-2, soCurrent);
  M.WriteBuffer("XYZ", 3);
  EXPECT_EQ(ReadAll(M), "abcdXYZ");
  char C;
  EXPECT_EQ(M.Read(&C, 1), 0);  // at the end
  try {
    M.Seek(-1, soBeginning);
    FAIL() << "no exception";
  } catch (const EStreamError& E) {
    EXPECT_EQ(E.Message(), "Seek before the start of a memory stream");
  }
}

}  // namespace
