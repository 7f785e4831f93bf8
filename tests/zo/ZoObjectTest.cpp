/*
 * Checks TZoObject's reference count, its class name and the TZoException that RaiseError and
 * RaiseErrorFmt throw. The count starts at zero, and Release destroys the object only when it
 * lands on exactly zero, so an object that is never counted is destroyed by its owner with delete.
 * The exception carries a message and an optional source object, and it can be caught as the
 * common Exception type.
 */
#include <gtest/gtest.h>

#include "ZoTestKit.h"
#include "zo/ZoObject.h"

namespace {

// Tells the test when it goes.
class TWatched : public TZoObject {
public:
  // The flag is held by reference, so it must outlive the object.
  explicit TWatched(bool& destroyed) : FDestroyed(destroyed) {}
  ~TWatched() override { FDestroyed = true; }

private:
  bool& FDestroyed;
};

TEST(ZoObject, ReleaseThatLandsOnZeroDestroys) {
  bool destroyed = false;
  // A new object starts at zero; two AddRefs give 2, and only the Release from 1 to 0 runs the
  // destructor.
  auto* object = new TWatched(destroyed);
  EXPECT_EQ(object->RefCount(), 0);
  EXPECT_EQ(object->AddRef(), 1);
  EXPECT_EQ(object->AddRef(), 2);
  EXPECT_EQ(object->Release(), 1);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(object->Release(), 0);
  EXPECT_TRUE(destroyed);
}

TEST(ZoObject, ReleaseBelowZeroKeepsTheObject) {
  bool destroyed = false;
  auto* object = new TWatched(destroyed);
  // Release from zero gives -1, which is not zero, so the object survives.
  EXPECT_EQ(object->Release(), -1);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(object->RefCount(), -1);
  EXPECT_EQ(object->AddRef(), 0);  // AddRef never destroys
  EXPECT_FALSE(destroyed);
  delete object;  // an owner may always destroy directly
  EXPECT_TRUE(destroyed);
}

TEST(ZoObject, ClassNameIsTheMostDerived) {
  bool destroyed = false;
  TZoObject plain;
  EXPECT_EQ(plain.ClassName(), "TZoObject");
  TWatched watched(destroyed);
  // ClassName reports the dynamic type through a base reference, with its full qualified name
  // including the anonymous namespace.
  EXPECT_EQ(static_cast<TZoObject&>(watched).ClassName(), "(anonymous namespace)::TWatched");
}

TEST(ZoException, RaiseErrorCarriesMessageAndSource) {
  TZoObject source;
  auto e = Caught<TZoException>([&] { RaiseError("plain message", &source); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "plain message");
  EXPECT_EQ(e->Source(), &source);
  EXPECT_STREQ(e->what(), "plain message");
}

TEST(ZoException, RaiseErrorFmtFormatsItsArguments) {
  struct {
    const char* Fmt;
    // TFormatArg takes both strings and ints, used in order by the %s and %d directives.
    std::initializer_list<TFormatArg> Args;
    const char* Expected;
  } rows[] = {
      {"Create named mutex \"%s\" failed", {"lock"}, "Create named mutex \"lock\" failed"},
      {"%s at %d", {"row", 12}, "row at 12"},
      {"no arguments", {}, "no arguments"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Fmt);
    auto e = Caught<TZoException>([&] { RaiseErrorFmt(row.Fmt, row.Args, nullptr); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Message(), row.Expected);
    EXPECT_EQ(e->Source(), nullptr);
  }
}

TEST(ZoException, IsTheCommonException) {
  auto e = Caught<Exception>([] { RaiseError("caught as the base", nullptr); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "caught as the base");
}

}  // namespace
