#include <gtest/gtest.h>

#include "ZoTestKit.h"
#include "zo/ZoObject.h"

namespace {

// Tells the test when it goes.
class TWatched : public TZoObject {
public:
  explicit TWatched(bool& Destroyed) : FDestroyed(Destroyed) {}
  ~TWatched() override { FDestroyed = true; }

private:
  bool& FDestroyed;
};

TEST(ZoObject, ReleaseThatLandsOnZeroDestroys) {
  bool Destroyed = false;
  auto* Object = new TWatched(Destroyed);
  EXPECT_EQ(Object->RefCount(), 0);
  EXPECT_EQ(Object->AddRef(), 1);
  EXPECT_EQ(Object->AddRef(), 2);
  EXPECT_EQ(Object->Release(), 1);
  EXPECT_FALSE(Destroyed);
  EXPECT_EQ(Object->Release(), 0);
  EXPECT_TRUE(Destroyed);
}

TEST(ZoObject, ReleaseBelowZeroKeepsTheObject) {
  bool Destroyed = false;
  auto* Object = new TWatched(Destroyed);
  EXPECT_EQ(Object->Release(), -1);
  EXPECT_FALSE(Destroyed);
  EXPECT_EQ(Object->RefCount(), -1);
  EXPECT_EQ(Object->AddRef(), 0);  // AddRef never destroys
  EXPECT_FALSE(Destroyed);
  delete Object;  // an owner may always destroy directly
  EXPECT_TRUE(Destroyed);
}

TEST(ZoObject, ClassNameIsTheMostDerived) {
  bool Destroyed = false;
  TZoObject Plain;
  EXPECT_EQ(Plain.ClassName(), "TZoObject");
  TWatched Watched(Destroyed);
  EXPECT_EQ(static_cast<TZoObject&>(Watched).ClassName(), "(anonymous namespace)::TWatched");
}

TEST(ZoException, RaiseErrorCarriesMessageAndSource) {
  TZoObject Source;
  auto E = Caught<TZoException>([&] { RaiseError("plain message", &Source); });
  ASSERT_TRUE(E);
  EXPECT_EQ(E->Message(), "plain message");
  EXPECT_EQ(E->Source(), &Source);
  EXPECT_STREQ(E->what(), "plain message");
}

TEST(ZoException, RaiseErrorFmtFormatsItsArguments) {
  struct {
    const char* Fmt;
    std::initializer_list<TFormatArg> Args;
    const char* Expected;
  } Rows[] = {
      {"Create named mutex \"%s\" failed", {"lock"}, "Create named mutex \"lock\" failed"},
      {"%s at %d", {"row", 12}, "row at 12"},
      {"no arguments", {}, "no arguments"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Fmt);
    auto E = Caught<TZoException>([&] { RaiseErrorFmt(Row.Fmt, Row.Args, nullptr); });
    ASSERT_TRUE(E);
    EXPECT_EQ(E->Message(), Row.Expected);
    EXPECT_EQ(E->Source(), nullptr);
  }
}

TEST(ZoException, IsTheCommonException) {
  auto E = Caught<Exception>([] { RaiseError("caught as the base", nullptr); });
  ASSERT_TRUE(E);
  EXPECT_EQ(E->Message(), "caught as the base");
}

}  // namespace
