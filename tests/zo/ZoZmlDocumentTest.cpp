#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ZoTestKit.h"
#include "zo/ZoZmlDocument.h"

namespace {

// The tree written compactly, one node a line: indentation, name=value, [attributes].
std::string TreeText(const TZmlNode* Node, int Depth = 0) {
  std::string Text = std::string(2 * Depth, ' ') + Node->Name() + "=" + Node->Value();
  if (Node->Attributes().Count() > 0) {
    Text += " [";
    for (int I = 0; I < Node->Attributes().Count(); ++I) Text += (I ? " " : "") + Node->Attributes()[I];
    Text += "]";
  }
  Text += "\n";
  for (int I = 0; I < Node->ChildCount(); ++I) Text += TreeText(Node->GetChild(I), Depth + 1);
  return Text;
}

// A document that tells the test when it goes.
class TWatchedDocument : public TZmlDocument {
public:
  explicit TWatchedDocument(bool& Destroyed) : FDestroyed(Destroyed) {}
  ~TWatchedDocument() override { FDestroyed = true; }

private:
  bool& FDestroyed;
};

const std::string Example =
    "config=Settings\r\n"
    "  .version=2\r\n"
    "  group=colors\r\n"
    "    .note=Colour names;\r\n"
    "    item=red\r\n"
    "    item=blue as the sky\\nand the sea\r\n"
    "        =third line\r\n"
    "  group=sizes\r\n";

TEST(ZmlDocument, ExampleGivesItsTree) {
  TZmlDocument Document;
  Document.LoadFromText(Example);
  EXPECT_EQ(TreeText(Document.Root()),
            "config=Settings [version=2]\n"
            "  group=colors [note=Colour names]\n"
            "    item=red\n"
            "    item=blue as the sky\nand the sea\r\nthird line\n"
            "  group=sizes\n");
  TZmlNode* Root = Document.Root();
  EXPECT_EQ(Root->Kind(), zkRoot);
  EXPECT_EQ(Root->Parent(), nullptr);
  TZmlNode* Colors = Root->GetChild(0);
  EXPECT_EQ(Colors->Kind(), zkNode);
  EXPECT_EQ(Colors->Parent(), Root);
  EXPECT_EQ(Colors->GetChild(1)->Parent(), Colors);
  EXPECT_EQ(Colors->GetChild(1)->Document(), &Document);
  EXPECT_EQ(Root->Attributes().GetValue("version", ""), "2");
  EXPECT_EQ(Colors->Attributes().GetValue("note", ""), "Colour names");
  EXPECT_EQ(Document.Version(), "1.0");
  EXPECT_EQ(Document.Encoding(), "UTF-8");
}

TEST(ZmlDocument, Trees) {
  struct {
    const char* Name;
    std::string Text;
    std::string Tree;
  } Rows[] = {
      {"attribute and node after a deeper path", "r\n  a\n    b\n  .x=1\n    c\n",
       "r= [x=1]\n  a=\n    b=\n  c=\n"},
      {"attribute given twice", "r\n  .x=1\n  .y=2\n  .x=3\n", "r= [x=3 y=2]\n"},
      {"attributes sorted by entry", "r\n  .b=1\n  .B=2\n  .a=3\n", "r= [B=2 a=3 b=1]\n"},
      {"attributes between children", "r\n  a\n  .k=v\n  b\n    .k=w\n", "r= [k=v]\n  a=\n  b= [k=w]\n"},
      {"tree up to the bad line", "r\n  a\n   bad\n  c\n", "r=\n  a=\n"},
      {"first line not a root", "  r\n", "zml=\n"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    TZmlDocument Document;
    Document.LoadFromText(Row.Text);
    EXPECT_EQ(TreeText(Document.Root()), Row.Tree);
  }
}

TEST(ZmlDocument, EmptyRootName) {
  TZmlDocument Document;
  EXPECT_EQ(TreeText(Document.Root()), "zml=\n");
  EXPECT_EQ(Document.Root()->Kind(), zkRoot);
}

TEST(ZmlDocument, LoadingReplacesEverything) {
  TZmlDocument Document("top");
  Document.LoadFromText(Example);
  Document.LoadFromText("other=1\n  x\n");
  EXPECT_EQ(TreeText(Document.Root()), "other=1\n  x=\n");
  Document.LoadFromText("");  // the root keeps its name and loses everything else
  EXPECT_EQ(TreeText(Document.Root()), "other=\n");
  Document.LoadFromText("  not a root\n");
  EXPECT_EQ(TreeText(Document.Root()), "other=\n");
}

TEST(ZmlDocument, ClearKeepsOnlyTheRootName) {
  TZmlDocument Document;
  Document.LoadFromText(Example);
  TZmlNode* Old = Document.Root();
  Document.Clear();
  EXPECT_NE(Document.Root(), Old);
  EXPECT_EQ(TreeText(Document.Root()), "config=\n");
}

TEST(ZmlDocument, NameErrors) {
  TZmlDocument Document;
  TZmlNode* Root = Document.Root();
  Root->AddChild("keep", "");
  struct {
    const char* Name;
    std::function<void()> Call;
    const char* Message;
  } Rows[] = {
      {"document", [] { TZmlDocument Bad("a b"); }, "Invalid tag name (a b)"},
      {"AddChild", [&] { Root->AddChild("x y", "v"); }, "Invalid tag name (x y)"},
      {"SetName", [&] { Root->SetName("-r"); }, "Invalid tag name (-r)"},
      {"SetValue", [&] { Root->Attributes().SetValue("a=b", "v"); }, "Invalid tag name (a=b)"},
      {"CreateRoot", [&] { Document.CreateRoot(".x", ""); }, "Invalid tag name (.x)"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    auto E = Caught<TZmlException>(Row.Call);
    ASSERT_TRUE(E);
    EXPECT_EQ(E->Message(), Row.Message);
  }
  // Nothing changed.
  EXPECT_EQ(TreeText(Root), "zml=\n  keep=\n");
  EXPECT_NE(Root->AddChild("1x", ""), nullptr);
  EXPECT_EQ(Root->ChildCount(), 2);
}

TEST(ZmlDocument, ChildIndexOutOfRange) {
  TZmlDocument Document;
  Document.Root()->AddChild("a", "");
  for (int Index : {-1, 1}) {
    SCOPED_TRACE(Index);
    auto E = Caught<EListError>([&] { Document.Root()->GetChild(Index); });
    ASSERT_TRUE(E);
    EXPECT_EQ(E->Message(), "List index out of bounds (" + std::to_string(Index) + ")");
  }
}

TEST(ZmlAttrList, FindsByName) {
  TZmlAttrList List;
  List.SetValue("name", "v=1");
  List.SetValue("nam", "short");
  List.SetValue("Name", "capital");
  std::string Value = "stale";
  EXPECT_TRUE(List.FindValue("name", Value));
  EXPECT_EQ(Value, "v=1");
  EXPECT_FALSE(List.FindValue("missing", Value));
  EXPECT_EQ(Value, "");
  EXPECT_EQ(List.GetValue("missing", "default"), "default");
  EXPECT_EQ(List.GetValue("Name", ""), "capital");
  EXPECT_EQ(List.IndexOf("nam"), 1);
  EXPECT_EQ(List.IndexOf("na"), -1);
  List.SetValue("nam", "zz");  // replaced, and sorted once more
  EXPECT_EQ(std::vector<std::string>(List.begin(), List.end()),
            (std::vector<std::string>{"Name=capital", "nam=zz", "name=v=1"}));
  List.Clear();
  EXPECT_EQ(List.Count(), 0);
}

TEST(ZmlNode, DeleteChildAndClear) {
  TZmlDocument Document;
  Document.LoadFromText("r\n  a\n    a1\n  b\n  .k=v\n  c\n");
  TZmlNode* Root = Document.Root();
  Root->DeleteChild(1);
  EXPECT_EQ(TreeText(Root), "r= [k=v]\n  a=\n    a1=\n  c=\n");
  Root->Clear();
  EXPECT_EQ(TreeText(Root), "r=\n");
}

TEST(ZmlNode, DestroyingANodeTakesItOutOfTheTree) {
  TZmlDocument Document;
  Document.LoadFromText("r\n  a\n  b\n");
  delete Document.Root()->GetChild(0);
  EXPECT_EQ(TreeText(Document.Root()), "r=\n  b=\n");
  // Destroying the root from outside gives the document a new one of the same name.
  TZmlNode* Root = Document.Root();
  EXPECT_EQ(Root->Release(), 0);
  EXPECT_EQ(TreeText(Document.Root()), "r=\n");
  EXPECT_EQ(Document.Root()->Kind(), zkRoot);
}

TEST(ZmlRefCount, OutsideReferenceKeepsTheDocumentsCount) {
  TZmlDocument* Document = new TZmlDocument;
  Document->AddRef();
  Document->LoadFromText("r\n  a\n");
  TZmlNode* A = Document->Root()->GetChild(0);
  EXPECT_EQ(A->RefCount(), 1);
  EXPECT_EQ(A->AddRef(), 2);
  EXPECT_EQ(Document->RefCount(), 2);
  EXPECT_EQ(A->Release(), 1);
  EXPECT_EQ(Document->RefCount(), 1);
  EXPECT_EQ(Document->Release(), 0);
}

TEST(ZmlRefCount, OutsideHolderKeepsTheDocumentAlive) {
  bool Destroyed = false;
  auto* Document = new TWatchedDocument(Destroyed);
  Document->AddRef();
  Document->LoadFromText("r\n  a\n");
  TZmlNode* A = Document->Root()->GetChild(0);
  A->AddRef();
  Document->Release();
  EXPECT_FALSE(Destroyed);
  EXPECT_EQ(A->Document(), Document);
  A->Release();  // the last holder goes, and the document with it
  EXPECT_TRUE(Destroyed);
}

// A child taken out while an outside holder keeps it is emptied and cut loose from the
// document, so it outlives the document safely.
TEST(ZmlRefCount, DeletedChildHeldOutsideOutlivesTheDocument) {
  bool Destroyed = false;
  auto* Document = new TWatchedDocument(Destroyed);
  Document->AddRef();
  Document->LoadFromText("r\n  a\n    .k=v\n    deep\n");
  TZmlNode* A = Document->Root()->GetChild(0);
  TZmlNode* Deep = A->GetChild(0);
  A->AddRef();
  Deep->AddRef();
  EXPECT_EQ(Document->RefCount(), 3);
  Document->Root()->DeleteChild(0);
  EXPECT_EQ(Document->RefCount(), 1);
  EXPECT_EQ(A->Document(), nullptr);
  EXPECT_EQ(A->Parent(), nullptr);
  EXPECT_EQ(TreeText(A), "a=\n");
  EXPECT_EQ(Deep->Document(), nullptr);
  Document->Release();
  EXPECT_TRUE(Destroyed);
  EXPECT_EQ(A->Release(), 0);
  EXPECT_EQ(Deep->Release(), 0);
}

// An owner that destroys the document directly while a node is held outside destroys it once.
TEST(ZmlRefCount, DirectDestroyWhileANodeIsHeld) {
  bool Destroyed = false;
  auto* Document = new TWatchedDocument(Destroyed);
  Document->LoadFromText("r\n  a\n");
  TZmlNode* A = Document->Root()->GetChild(0);
  A->AddRef();
  delete Document;
  EXPECT_TRUE(Destroyed);
  EXPECT_EQ(A->Document(), nullptr);
  EXPECT_EQ(A->Release(), 0);
}

// An owner holds the document directly (count 0): a node's references come and go without
// destroying it, so the owner destroys it once.
TEST(ZmlRefCount, NodeReferencesLeaveADirectlyOwnedDocumentAlone) {
  bool Destroyed = false;
  auto Owned = std::make_unique<TWatchedDocument>(Destroyed);
  Owned->LoadFromText("r\n  a\n");
  TZmlNode* A = Owned->Root()->GetChild(0);
  EXPECT_EQ(A->AddRef(), 2);
  EXPECT_EQ(Owned->RefCount(), 0);
  EXPECT_EQ(A->Release(), 1);
  EXPECT_FALSE(Destroyed);
  Owned.reset();
  EXPECT_TRUE(Destroyed);
}

// A node referenced before its document was counted gives back only the references it took.
TEST(ZmlRefCount, NodeGivesBackOnlyTheDocumentReferencesItTook) {
  bool Destroyed = false;
  auto* Document = new TWatchedDocument(Destroyed);
  Document->LoadFromText("r\n  a\n");
  TZmlNode* A = Document->Root()->GetChild(0);
  A->AddRef();
  Document->AddRef();
  A->AddRef();
  EXPECT_EQ(Document->RefCount(), 2);
  A->Release();
  A->Release();
  EXPECT_EQ(Document->RefCount(), 1);
  EXPECT_FALSE(Destroyed);
  EXPECT_EQ(Document->Release(), 0);
  EXPECT_TRUE(Destroyed);
}

TEST(ZmlDocument, NodeEventsFollowTheText) {
  TZmlDocument Document;
  std::vector<std::string> Events;
  Document.SetOnNodeBegin([&](TZmlDocument* Sender, TZmlNode* Node) {
    EXPECT_EQ(Sender, &Document);
    Events.push_back("+" + Node->Name() + "=" + Node->Value());
  });
  Document.SetOnNodeEnd([&](TZmlDocument*, TZmlNode* Node) { Events.push_back("-" + Node->Name()); });
  Document.LoadFromText("r=0\n  a=1\n    b=2\n  .x=3\n  c\n");
  EXPECT_EQ(Events, (std::vector<std::string>{"+r=0", "+a=1", "+b=2", "-b", "-a", "+c=", "-c", "-r"}));
}

TEST(ZmlDocument, ErrorsPassOutWithTheUpdateBracketClosed) {
  TZmlDocument Document;
  Document.SetOnNodeBegin([](TZmlDocument* Sender, TZmlNode* Node) {
    EXPECT_TRUE(Sender->Updating());
    if (Node->Name() == "b") RaiseError("receiver failed", Node);
  });
  auto E = Caught<TZoException>([&] { Document.LoadFromText("r\n  a\n  b\n  c\n"); });
  ASSERT_TRUE(E);
  EXPECT_EQ(E->Message(), "receiver failed");
  EXPECT_FALSE(Document.Updating());
  EXPECT_EQ(Document.UpdateCount(), 0);
  EXPECT_EQ(TreeText(Document.Root()), "r=\n  a=\n  b=\n");
}

TEST(ZmlDocument, UpdateBracketsNest) {
  TZmlDocument Document;
  Document.BeginUpdate();
  Document.BeginUpdate();
  Document.EndUpdate();
  EXPECT_TRUE(Document.Updating());
  Document.EndUpdate();
  EXPECT_FALSE(Document.Updating());
}

TEST(ZmlDocument, LoadsFromAStream) {
  TZoMemoryStream Stream;
  Stream.WriteText("skipped\r\nr=1\r\n  a\r\n");
  Stream.SetPosition(9);
  TZmlDocument Document;
  Document.LoadFromStream(&Stream);
  EXPECT_EQ(TreeText(Document.Root()), "r=1\n  a=\n");
}

}  // namespace
