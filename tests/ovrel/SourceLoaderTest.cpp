// The source loader's own rules: where a name is looked for, what it refuses to read and where it
// says so, which file counts as read already, and its limits. The scripts under
// tests/scripts/include show the same rules through the language.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OvrSource.h"

namespace {

namespace fs = std::filesystem;
using Ovrel::EOvrError;
using Ovrel::TSourceFile;
using Ovrel::TSourceLoader;
using Ovrel::TSourcePos;

class SourceLoader : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path().string() + "/ovrel-sources-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }
  std::string Path(const std::string& Name) const { return FDir + "/" + Name; }
  void Write(const std::string& Name, const std::string& Text) const {
    fs::create_directories(fs::path(Path(Name)).parent_path());
    std::ofstream(Path(Name), std::ios::binary) << Text;
  }
  // A loader whose text handed over stands in main.ov of the test's folder.
  TSourceLoader& Loader(const std::string& mainFile = "main.ov") {
    FLoader = std::make_unique<TSourceLoader>(FSources, mainFile.empty() ? "" : Path(mainFile));
    FLoader->AddMain("include \"x\";", false);
    return *FLoader;
  }
  // The error Include throws, or a failure when it throws none.
  EOvrError IncludeError(const std::string& Name, int32_t from, TSourcePos Pos) {
    try {
      FLoader->Include(Name, from, Pos);
    } catch (const EOvrError& error) {
      return error;
    }
    ADD_FAILURE() << "no error for '" << Name << "'";
    return EOvrError(Ovrel::ecNone, "");
  }

  std::string FDir;
  std::vector<std::unique_ptr<TSourceFile>> FSources;
  std::unique_ptr<TSourceLoader> FLoader;
};

TEST_F(SourceLoader, RegistersTheTextHandedOverAsSourceZero) {
  TSourceLoader& loader = Loader();
  ASSERT_EQ(FSources.size(), 1u);
  EXPECT_EQ(loader.Source(0).Page, "..main..");
  EXPECT_EQ(loader.Source(0).Text, "include \"x\";");
  EXPECT_EQ(loader.Source(0).File, "");
  EXPECT_EQ(loader.FileName(0), Path("main.ov"));
}

// A relative name is looked for beside the file that includes it; the text handed over looks
// beside the engine's file. The file's own name is its page; any name but *.ov is a page.
TEST_F(SourceLoader, LooksBesideTheIncludingFile) {
  Write("sub/a.ov", "int a = 1;");
  Write("sub/b.htm", "<p>b</p>");
  Write("c.ov", "int c;");
  TSourceLoader& loader = Loader();
  ASSERT_EQ(loader.Include("sub/a.ov", 0, {0, 8}), 1);
  ASSERT_EQ(loader.Include("b.htm", 1, {0, 8}), 2);
  ASSERT_EQ(loader.Include("../c.ov", 2, {0, 8}), 3);
  struct TRow {
    int32_t Index;
    std::string File, Page, Text;
    bool PageMode;
  };
  const TRow rows[] = {
      {1, Path("sub/a.ov"), "a.ov", "int a = 1;", false},
      {2, Path("sub/b.htm"), "b.htm", "<p>b</p>", true},
      {3, Path("c.ov"), "c.ov", "int c;", false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.File);
    EXPECT_EQ(loader.Source(row.Index).File, row.File);
    EXPECT_EQ(loader.FileName(row.Index), row.File);
    EXPECT_EQ(loader.Source(row.Index).Page, row.Page);
    EXPECT_EQ(loader.Source(row.Index).Text, row.Text);
    EXPECT_EQ(loader.Source(row.Index).PageMode, row.PageMode);
  }
}

TEST_F(SourceLoader, WithoutAFileNameLooksInTheCurrentDirectory) {
  Write("here.ov", "int here;");
  const fs::path before = fs::current_path();
  fs::current_path(FDir);
  TSourceLoader& loader = Loader("");
  const int32_t index = loader.Include("here.ov", 0, {0, 0});
  fs::current_path(before);
  ASSERT_EQ(index, 1);
  EXPECT_EQ(loader.Source(1).Text, "int here;");
  EXPECT_EQ(loader.FileName(0), "");
}

// The same file through any path or link is read once; the main file counts as read.
TEST_F(SourceLoader, ReadsAFileOnceByWhateverPath) {
  Write("lib.ov", "int lib;");
  Write("main.ov", "");
  fs::create_directory(Path("sub"));
  fs::create_symlink(Path("lib.ov"), Path("sub/soft.ov"));
  fs::create_hard_link(Path("lib.ov"), Path("hard.ov"));
  TSourceLoader& loader = Loader();
  ASSERT_EQ(loader.Include("lib.ov", 0, {0, 0}), 1);
  const std::string names[] = {"lib.ov", "./sub/../lib.ov", Path("lib.ov"), "sub/soft.ov", "hard.ov", "main.ov"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(loader.Include(name, 0, {0, 0}), -1);
  }
  EXPECT_EQ(FSources.size(), 2u);
}

// What cannot be read is an include error placed at the name in the including source, and
// registers nothing.
TEST_F(SourceLoader, RefusesWhatIsNoReadableFileOfAtMostTheCap) {
  Write("lib.ov", "");
  fs::create_directory(Path("folder"));
  {
    std::ofstream(Path("huge.ov"), std::ios::binary);
  }
  fs::resize_file(Path("huge.ov"), Ovrel::MaxIncludeSize + 1);  // sparse: nothing is written
  struct TRow {
    std::string Name, Full;
  };
  const TRow rows[] = {
      {"missing.ov", Path("missing.ov")},
      {"folder", Path("folder")},
      {"folder/", Path("folder/")},
      {"", FDir + "/"},
      {"huge.ov", Path("huge.ov")},
  };
  TSourceLoader& loader = Loader();
  ASSERT_EQ(loader.Include("lib.ov", 0, {0, 0}), 1);
  for (const TRow& row : rows) {
    for (int32_t from : {0, 1}) {
      SCOPED_TRACE(row.Name + " from source " + std::to_string(from));
      EOvrError error = IncludeError(row.Name, from, {3, 8});
      EXPECT_EQ(error.Code(), Ovrel::ecIncludeFailed);
      EXPECT_EQ(error.Message(), "cannot read included file '" + row.Name + "' (" + row.Full + ")");
      EXPECT_EQ(error.Source(), from);
      EXPECT_EQ(error.Pos().Row, 3);
      EXPECT_EQ(error.Pos().Col, 8);
    }
  }
  EXPECT_EQ(FSources.size(), 2u);
}

TEST_F(SourceLoader, NamesOutsidePrintableAsciiAreEscapedInTheMessage) {
  Loader();
  EOvrError error = IncludeError("\xd6\xd0.ov", 0, {0, 8});
  EXPECT_EQ(error.Message(), "cannot read included file '\\xD6\\xD0.ov' (" + FDir + "/\\xD6\\xD0.ov)");
}

// Each include of a chain is one level deeper; the chain may be MaxIncludeDepth includes long.
TEST_F(SourceLoader, RefusesAnIncludeChainDeeperThanTheLimit) {
  for (int i = 0; i <= Ovrel::MaxIncludeDepth; ++i) Write("d" + std::to_string(i) + ".ov", "");
  TSourceLoader& loader = Loader();
  int32_t from = 0;
  for (int i = 0; i < Ovrel::MaxIncludeDepth; ++i) {
    from = loader.Include("d" + std::to_string(i) + ".ov", from, {0, 0});
    ASSERT_EQ(from, i + 1);
  }
  const std::string last = "d" + std::to_string(Ovrel::MaxIncludeDepth) + ".ov";
  EOvrError error = IncludeError(last, from, {1, 8});
  EXPECT_EQ(error.Code(), Ovrel::ecSizeLimit);
  EXPECT_EQ(error.Message(), "too many or too deeply nested includes at '" + last + "'");
  EXPECT_EQ(error.Source(), from);
  EXPECT_EQ(error.Pos().Row, 1);
  EXPECT_EQ(error.Pos().Col, 8);
  EXPECT_EQ(loader.Include("d0.ov", from, {0, 0}), -1) << "a file read already is no deeper include";
  EXPECT_EQ(loader.Include(last, 1, {0, 0}), Ovrel::MaxIncludeDepth + 1) << "beside the chain it is shallow";
}

TEST_F(SourceLoader, RefusesMoreSourcesThanTheLimit) {
  TSourceLoader& loader = Loader();
  for (size_t i = 1; i < Ovrel::MaxSources; ++i) {
    Write("s" + std::to_string(i) + ".ov", "");
    ASSERT_EQ(loader.Include("s" + std::to_string(i) + ".ov", 0, {0, 0}), static_cast<int32_t>(i));
  }
  Write("one-more.ov", "");
  EOvrError error = IncludeError("one-more.ov", 0, {7, 8});
  EXPECT_EQ(error.Code(), Ovrel::ecSizeLimit);
  EXPECT_EQ(error.Message(), "too many or too deeply nested includes at 'one-more.ov'");
  EXPECT_EQ(error.Pos().Row, 7);
  EXPECT_EQ(FSources.size(), Ovrel::MaxSources);
}

}  // namespace
