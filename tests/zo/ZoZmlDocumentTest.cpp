/*
 * Tests TZmlDocument, which loads indented name=value text into a tree of TZmlNode under one root,
 * along with sorted attribute lists, node events and shared reference counts. Two more spaces make
 * a child, a dot line sets an attribute one level up, and a badly indented line ends the load,
 * keeping the tree built so far. A node held from outside also holds its document while the
 * document is counted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ZoTestKit.h"
#include "zo/ZoZmlDocument.h"

namespace {

// The tree written compactly, one node a line: indentation, name=value, [attributes].
std::string TreeText(const TZmlNode* node, int depth = 0) {
  // Two spaces per depth mirror the input; attributes print in the list's stored order.
  std::string text = std::string(2 * depth, ' ') + node->Name() + "=" + node->Value();
  if (node->Attributes().Count() > 0) {
    text += " [";
    for (int i = 0; i < node->Attributes().Count(); ++i) text += (i ? " " : "") + node->Attributes()[i];
    text += "]";
  }
  text += "\n";
  for (int i = 0; i < node->ChildCount(); ++i) text += TreeText(node->GetChild(i), depth + 1);
  return text;
}

// A document that tells the test when it goes.
class TWatchedDocument : public TZmlDocument {
public:
  explicit TWatchedDocument(bool& destroyed) : FDestroyed(destroyed) {}
  ~TWatchedDocument() override { FDestroyed = true; }

private:
  bool& FDestroyed;
};

// The empty-named line sits deeper than its item and continues it, and the note value ends in a
// semicolon that the loaded attribute does not keep.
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
  TZmlDocument document;
  document.LoadFromText(Example);
  // The \n escape in blue's value becomes a newline, while the continuation joins with CR LF;
  // attribute lines make no nodes.
  EXPECT_EQ(TreeText(document.Root()),
            "config=Settings [version=2]\n"
            "  group=colors [note=Colour names]\n"
            "    item=red\n"
            "    item=blue as the sky\nand the sea\r\nthird line\n"
            "  group=sizes\n");
  TZmlNode* root = document.Root();
  EXPECT_EQ(root->Kind(), zkRoot);
  EXPECT_EQ(root->Parent(), nullptr);
  TZmlNode* colors = root->GetChild(0);
  EXPECT_EQ(colors->Kind(), zkNode);
  EXPECT_EQ(colors->Parent(), root);
  EXPECT_EQ(colors->GetChild(1)->Parent(), colors);
  EXPECT_EQ(colors->GetChild(1)->Document(), &document);
  EXPECT_EQ(root->Attributes().GetValue("version", ""), "2");
  EXPECT_EQ(colors->Attributes().GetValue("note", ""), "Colour names");
  // The root's version attribute does not set the document's Version.
  EXPECT_EQ(document.Version(), "1.0");
  EXPECT_EQ(document.Encoding(), "UTF-8");
}

TEST(ZmlDocument, Trees) {
  // After the depth-one attribute x, the deeper c still lands under r. A repeated attribute keeps
  // its last value, and attributes sort by byte, capitals first. A three-space line ends the load
  // without raising, and an indented first line leaves the default root zml.
  struct {
    const char* Name;
    std::string Text;
    std::string Tree;
  } rows[] = {
      {"attribute and node after a deeper path", "r\n  a\n    b\n  .x=1\n    c\n",
       "r= [x=1]\n  a=\n    b=\n  c=\n"},
      {"attribute given twice", "r\n  .x=1\n  .y=2\n  .x=3\n", "r= [x=3 y=2]\n"},
      {"attributes sorted by entry", "r\n  .b=1\n  .B=2\n  .a=3\n", "r= [B=2 a=3 b=1]\n"},
      {"attributes between children", "r\n  a\n  .k=v\n  b\n    .k=w\n", "r= [k=v]\n  a=\n  b= [k=w]\n"},
      {"tree up to the bad line", "r\n  a\n   bad\n  c\n", "r=\n  a=\n"},
      {"first line not a root", "  r\n", "zml=\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TZmlDocument document;
    document.LoadFromText(row.Text);
    EXPECT_EQ(TreeText(document.Root()), row.Tree);
  }
}

TEST(ZmlDocument, EmptyRootName) {
  TZmlDocument document;
  EXPECT_EQ(TreeText(document.Root()), "zml=\n");
  EXPECT_EQ(document.Root()->Kind(), zkRoot);
}

TEST(ZmlDocument, LoadingReplacesEverything) {
  // The loaded root's name replaces top; empty or rootless text keeps the last name but drops the
  // value, children and attributes.
  TZmlDocument document("top");
  document.LoadFromText(Example);
  document.LoadFromText("other=1\n  x\n");
  EXPECT_EQ(TreeText(document.Root()), "other=1\n  x=\n");
  document.LoadFromText("");  // the root keeps its name and loses everything else
  EXPECT_EQ(TreeText(document.Root()), "other=\n");
  document.LoadFromText("  not a root\n");
  EXPECT_EQ(TreeText(document.Root()), "other=\n");
}

TEST(ZmlDocument, ClearKeepsOnlyTheRootName) {
  TZmlDocument document;
  document.LoadFromText(Example);
  TZmlNode* old = document.Root();
  document.Clear();
  // Clear puts a new root object in place, and only its name carries over.
  EXPECT_NE(document.Root(), old);
  EXPECT_EQ(TreeText(document.Root()), "config=\n");
}

TEST(ZmlDocument, NameErrors) {
  TZmlDocument document;
  TZmlNode* root = document.Root();
  root->AddChild("keep", "");
  struct {
    const char* Name;
    std::function<void()> Call;
    const char* Message;
  } rows[] = {
      {"document", [] { TZmlDocument bad("a b"); }, "Invalid tag name (a b)"},
      {"AddChild", [&] { root->AddChild("x y", "v"); }, "Invalid tag name (x y)"},
      {"SetName", [&] { root->SetName("-r"); }, "Invalid tag name (-r)"},
      {"SetValue", [&] { root->Attributes().SetValue("a=b", "v"); }, "Invalid tag name (a=b)"},
      {"CreateRoot", [&] { document.CreateRoot(".x", ""); }, "Invalid tag name (.x)"},
  };
  // Spaces, a leading hyphen or dot, and an equals sign are refused with TZmlException by every
  // call that brings in a name, attribute names included.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    auto e = Caught<TZmlException>(row.Call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Message(), row.Message);
  }
  // Nothing changed.
  EXPECT_EQ(TreeText(root), "zml=\n  keep=\n");
  EXPECT_NE(root->AddChild("1x", ""), nullptr);
  EXPECT_EQ(root->ChildCount(), 2);
}

TEST(ZmlDocument, ChildIndexOutOfRange) {
  TZmlDocument document;
  document.Root()->AddChild("a", "");
  // Both -1 and Count raise EListError naming the index.
  for (int index : {-1, 1}) {
    SCOPED_TRACE(index);
    auto e = Caught<EListError>([&] { document.Root()->GetChild(index); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Message(), "List index out of bounds (" + std::to_string(index) + ")");
  }
}

TEST(ZmlAttrList, FindsByName) {
  TZmlAttrList list;
  list.SetValue("name", "v=1");
  list.SetValue("nam", "short");
  list.SetValue("Name", "capital");
  // FindValue empties value on a miss and matches whole names, so nam, Name and name are three
  // entries.
  std::string value = "stale";
  EXPECT_TRUE(list.FindValue("name", value));
  EXPECT_EQ(value, "v=1");
  EXPECT_FALSE(list.FindValue("missing", value));
  EXPECT_EQ(value, "");
  EXPECT_EQ(list.GetValue("missing", "default"), "default");
  EXPECT_EQ(list.GetValue("Name", ""), "capital");
  // Index 1 follows from byte order (Name, nam, name); the prefix na finds nothing.
  EXPECT_EQ(list.IndexOf("nam"), 1);
  EXPECT_EQ(list.IndexOf("na"), -1);
  list.SetValue("nam", "zz");  // replaced, and sorted once more
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()),
            (std::vector<std::string>{"Name=capital", "nam=zz", "name=v=1"}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(ZmlNode, DeleteChildAndClear) {
  TZmlDocument document;
  document.LoadFromText("r\n  a\n    a1\n  b\n  .k=v\n  c\n");
  TZmlNode* root = document.Root();
  // Index 1 is b, since the attribute k is not a child, and r keeps k.
  root->DeleteChild(1);
  EXPECT_EQ(TreeText(root), "r= [k=v]\n  a=\n    a1=\n  c=\n");
  // Clear on a node drops attributes as well as children but keeps the name.
  root->Clear();
  EXPECT_EQ(TreeText(root), "r=\n");
}

TEST(ZmlNode, DestroyingANodeTakesItOutOfTheTree) {
  TZmlDocument document;
  document.LoadFromText("r\n  a\n  b\n");
  delete document.Root()->GetChild(0);
  EXPECT_EQ(TreeText(document.Root()), "r=\n  b=\n");
  // Destroying the root from outside gives the document a new one of the same name.
  TZmlNode* root = document.Root();
  // The root starts at one, so this Release reaches zero, and the document makes a new empty root
  // named r.
  EXPECT_EQ(root->Release(), 0);
  EXPECT_EQ(TreeText(document.Root()), "r=\n");
  EXPECT_EQ(document.Root()->Kind(), zkRoot);
}

TEST(ZmlRefCount, OutsideReferenceKeepsTheDocumentsCount) {
  TZmlDocument* document = new TZmlDocument;
  // Once the document is counted, each outside reference on a node is also added to the document:
  // a goes from 1 to 2, and so does the document.
  document->AddRef();
  document->LoadFromText("r\n  a\n");
  TZmlNode* a = document->Root()->GetChild(0);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(a->AddRef(), 2);
  EXPECT_EQ(document->RefCount(), 2);
  EXPECT_EQ(a->Release(), 1);
  EXPECT_EQ(document->RefCount(), 1);
  EXPECT_EQ(document->Release(), 0);
}

TEST(ZmlRefCount, OutsideHolderKeepsTheDocumentAlive) {
  bool destroyed = false;
  auto* document = new TWatchedDocument(destroyed);
  document->AddRef();
  document->LoadFromText("r\n  a\n");
  TZmlNode* a = document->Root()->GetChild(0);
  // Through a, the document stays at one after its own Release, and a's Release then brings it to
  // zero.
  a->AddRef();
  document->Release();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(a->Document(), document);
  a->Release();  // the last holder goes, and the document with it
  EXPECT_TRUE(destroyed);
}

// A child taken out while an outside holder keeps it is emptied and cut loose from the
// document, so it outlives the document safely.
TEST(ZmlRefCount, DeletedChildHeldOutsideOutlivesTheDocument) {
  bool destroyed = false;
  auto* document = new TWatchedDocument(destroyed);
  document->AddRef();
  document->LoadFromText("r\n  a\n    .k=v\n    deep\n");
  TZmlNode* a = document->Root()->GetChild(0);
  TZmlNode* deep = a->GetChild(0);
  a->AddRef();
  deep->AddRef();
  // The test's reference plus one each for a and deep.
  EXPECT_EQ(document->RefCount(), 3);
  // Deleting a gives back both document references, empties a and sets Document and Parent to
  // null.
  document->Root()->DeleteChild(0);
  EXPECT_EQ(document->RefCount(), 1);
  EXPECT_EQ(a->Document(), nullptr);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(TreeText(a), "a=\n");
  EXPECT_EQ(deep->Document(), nullptr);
  document->Release();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(a->Release(), 0);
  EXPECT_EQ(deep->Release(), 0);
}

// An owner that destroys the document directly while a node is held outside destroys it once.
TEST(ZmlRefCount, DirectDestroyWhileANodeIsHeld) {
  bool destroyed = false;
  auto* document = new TWatchedDocument(destroyed);
  document->LoadFromText("r\n  a\n");
  TZmlNode* a = document->Root()->GetChild(0);
  a->AddRef();
  // The document was never counted, so a's AddRef took nothing from it; deleting the document cuts
  // a loose, and a's Release destroys it.
  delete document;
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(a->Document(), nullptr);
  EXPECT_EQ(a->Release(), 0);
}

// An owner holds the document directly (count 0): a node's references come and go without
// destroying it, so the owner destroys it once.
TEST(ZmlRefCount, NodeReferencesLeaveADirectlyOwnedDocumentAlone) {
  bool destroyed = false;
  auto owned = std::make_unique<TWatchedDocument>(destroyed);
  owned->LoadFromText("r\n  a\n");
  TZmlNode* a = owned->Root()->GetChild(0);
  EXPECT_EQ(a->AddRef(), 2);
  EXPECT_EQ(owned->RefCount(), 0);
  EXPECT_EQ(a->Release(), 1);
  EXPECT_FALSE(destroyed);
  owned.reset();
  EXPECT_TRUE(destroyed);
}

// A node referenced before its document was counted gives back only the references it took.
TEST(ZmlRefCount, NodeGivesBackOnlyTheDocumentReferencesItTook) {
  bool destroyed = false;
  auto* document = new TWatchedDocument(destroyed);
  document->LoadFromText("r\n  a\n");
  TZmlNode* a = document->Root()->GetChild(0);
  // The first AddRef comes while the document is uncounted and takes nothing, while the second
  // takes one, so the two Releases give back only that one.
  a->AddRef();
  document->AddRef();
  a->AddRef();
  EXPECT_EQ(document->RefCount(), 2);
  a->Release();
  a->Release();
  EXPECT_EQ(document->RefCount(), 1);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(document->Release(), 0);
  EXPECT_TRUE(destroyed);
}

TEST(ZmlDocument, NodeEventsFollowTheText) {
  TZmlDocument document;
  std::vector<std::string> events;
  // A node's Begin carries its name and value, and its End comes after its children's Ends and
  // before its next sibling's Begin; attribute lines raise no event.
  document.SetOnNodeBegin([&](TZmlDocument* Sender, TZmlNode* node) {
    EXPECT_EQ(Sender, &document);
    events.push_back("+" + node->Name() + "=" + node->Value());
  });
  document.SetOnNodeEnd([&](TZmlDocument*, TZmlNode* node) { events.push_back("-" + node->Name()); });
  document.LoadFromText("r=0\n  a=1\n    b=2\n  .x=3\n  c\n");
  EXPECT_EQ(events, (std::vector<std::string>{"+r=0", "+a=1", "+b=2", "-b", "-a", "+c=", "-c", "-r"}));
}

TEST(ZmlDocument, ErrorsPassOutWithTheUpdateBracketClosed) {
  TZmlDocument document;
  document.SetOnNodeBegin([](TZmlDocument* Sender, TZmlNode* node) {
    EXPECT_TRUE(Sender->Updating());
    if (node->Name() == "b") RaiseError("receiver failed", node);
  });
  // Events run inside the update bracket. b stays in the tree because it was added before its
  // event, and c is never read, yet the bracket is closed by the time the exception leaves.
  auto e = Caught<TZoException>([&] { document.LoadFromText("r\n  a\n  b\n  c\n"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "receiver failed");
  EXPECT_FALSE(document.Updating());
  EXPECT_EQ(document.UpdateCount(), 0);
  EXPECT_EQ(TreeText(document.Root()), "r=\n  a=\n  b=\n");
}

TEST(ZmlDocument, UpdateBracketsNest) {
  TZmlDocument document;
  // Updating stays true until every BeginUpdate has its EndUpdate.
  document.BeginUpdate();
  document.BeginUpdate();
  document.EndUpdate();
  EXPECT_TRUE(document.Updating());
  document.EndUpdate();
  EXPECT_FALSE(document.Updating());
}

TEST(ZmlDocument, LoadsFromAStream) {
  TZoMemoryStream stream;
  stream.WriteText("skipped\r\nr=1\r\n  a\r\n");
  // Offset 9 is just past skipped and its CR LF, so loading starts at the stream's current
  // position.
  stream.SetPosition(9);
  TZmlDocument document;
  document.LoadFromStream(&stream);
  EXPECT_EQ(TreeText(document.Root()), "r=1\n  a=\n");
}

}  // namespace
