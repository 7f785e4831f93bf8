#include "ZoZmlDocument.h"

#include <algorithm>

#include "ZoStrUtils.h"

// ---- TZmlAttrList ----

TZmlAttrList::TZmlAttrList() {
  SetCaseSensitive(true);
  SetSorted(true);
}

int TZmlAttrList::IndexOf(std::string_view Name) const {
  for (int I = 0; I < Count(); ++I) {
    std::string_view Entry = Strings(I);
    if (CompareStrings(Entry.substr(0, Entry.find('=')), Name) == 0) return I;
  }
  return -1;
}

bool TZmlAttrList::FindValue(std::string_view Name, std::string& Value) const {
  int I = IndexOf(Name);
  Value = I < 0 ? std::string() : StrAfter(Strings(I), "=");
  return I >= 0;
}

std::string TZmlAttrList::GetValue(std::string_view Name, std::string_view Default) const {
  std::string Value;
  return FindValue(Name, Value) ? Value : std::string(Default);
}

void TZmlAttrList::SetValue(const std::string& Name, std::string_view Value) {
  CheckTagName(Name);
  std::string Entry = Name + "=" + std::string(Value);
  int I = IndexOf(Name);
  if (I < 0) {
    Add(std::move(Entry));
    return;
  }
  SetSorted(false);
  Put(I, std::move(Entry));
  SetSorted(true);
}

// ---- TZmlNode ----

TZmlNode::TZmlNode(TZmlDocument* Document, const std::string& Name, const std::string& Value) {
  CheckTagName(Name);
  FDocument = Document;
  FName = Name;
  FValue = Value;
  FAttributes = std::make_unique<TZmlAttrList>();
  FChildren = std::make_unique<std::vector<TZmlNode*>>();
  AddRef();
}

TZmlNode::~TZmlNode() {
  if (FParent) {
    auto& Siblings = *FParent->FChildren;
    auto It = std::find(Siblings.begin(), Siblings.end(), this);
    if (It != Siblings.end()) Siblings.erase(It);
    FParent = nullptr;
  }
  if (FDocument) {
    FDocument->NodeGoes(this);
    DetachDocument();
  }
  Clear();
  FChildren.reset();
  FAttributes.reset();
}

// An outside reference holds the document too, but only a counted one: a document that its
// owner holds directly (count 0) is never destroyed by its nodes' references.
int32_t TZmlNode::AddRef() {
  int32_t Count = TZoObject::AddRef();
  if (Count > 1 && FDocument && !FDocument->Destroying() && FDocument->RefCount() > 0) {
    FDocument->AddRef();
    ++FDocumentRefs;
  }
  return Count;
}

// Only a count of 1 or more touches the node after the base operation: at 0 it is gone. The
// node gives a document reference back when it holds more than its outside holders now need.
int32_t TZmlNode::Release() {
  TZmlDocument* Document = FDocument;
  int32_t Count = TZoObject::Release();
  if (Count >= 1 && Document && FDocumentRefs >= Count) {
    --FDocumentRefs;
    if (!Document->Destroying()) Document->Release();
  }
  return Count;
}

TZmlNode* TZmlNode::GetChild(int Index) const {
  if (Index < 0 || Index >= ChildCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return (*FChildren)[static_cast<size_t>(Index)];
}

// A node cut loose from its document still takes children; they belong to no document either.
TZmlNode* TZmlNode::AddChild(const std::string& Name, const std::string& Value) {
  if (FDocument) return FDocument->CreateNode(this, Name, Value);
  auto* Child = new TZmlNode(nullptr, Name, Value);
  FChildren->push_back(Child);
  Child->FParent = this;
  return Child;
}

void TZmlNode::SetName(const std::string& Name) {
  CheckTagName(Name);
  FName = Name;
}

void TZmlNode::Clear() {
  FAttributes->Clear();
  while (ChildCount() > 0) DeleteChild(ChildCount() - 1);
}

// The child is detached before its tree reference goes, so a child that an outside holder
// keeps alive never points at a document that may be destroyed before it.
void TZmlNode::DeleteChild(int Index) {
  TZmlNode* Child = GetChild(Index);
  FChildren->erase(FChildren->begin() + Index);
  Child->FParent = nullptr;
  Child->Clear();
  Child->DetachDocument();
  Child->Release();
}

// A document that is being destroyed counts nothing any more: giving references back to it
// would only destroy it a second time.
void TZmlNode::DetachDocument() {
  if (FDocument) {
    TZmlDocument* Document = FDocument;
    int32_t Refs = FDocumentRefs;
    FDocument = nullptr;
    FDocumentRefs = 0;
    if (!Document->Destroying())
      for (int32_t I = 0; I < Refs; ++I) Document->Release();
  }
  for (TZmlNode* Child : *FChildren) Child->DetachDocument();
}

// ---- TZmlDocument ----

TZmlDocument::TZmlDocument(const std::string& RootName) { FRoot = CreateRoot(RootName, std::string()); }

TZmlDocument::~TZmlDocument() {
  FDestroying = true;
  Clear();
}

TZmlNode* TZmlDocument::CreateRoot(const std::string& Name, const std::string& Value) {
  TZmlNode* Node = CreateNode(nullptr, Name.empty() ? std::string("zml") : Name, Value);
  Node->FKind = zkRoot;
  return Node;
}

TZmlNode* TZmlDocument::CreateNode(TZmlNode* Parent, const std::string& Name, const std::string& Value) {
  auto* Node = new TZmlNode(this, Name, Value);
  if (Parent) {
    Parent->FChildren->push_back(Node);
    Node->FParent = Parent;
  }
  return Node;
}

TZmlNode* TZmlDocument::Root() {
  if (!FRoot && !FDestroying) FRoot = CreateRoot(std::string(), std::string());
  return FRoot;
}

void TZmlDocument::Clear() {
  TZmlNode* Old = FRoot;
  FRoot = FDestroying ? nullptr : CreateRoot(Old ? Old->Name() : std::string(), std::string());
  if (!Old) return;
  Old->DetachDocument();
  Old->Clear();
  Old->Release();
}

void TZmlDocument::NodeGoes(TZmlNode* Node) {
  if (Node != FRoot) return;
  FRoot = FDestroying ? nullptr : CreateRoot(Node->Name(), std::string());
}

void TZmlDocument::BeginUpdate() {
  ++FUpdateCount;
  FUpdating = FUpdateCount != 0;
}

void TZmlDocument::EndUpdate() {
  --FUpdateCount;
  FUpdating = FUpdateCount != 0;
}

void TZmlDocument::LoadFromStream(TZoStream* Stream) {
  TZmlDocumentReader Reader(this);
  Reader.Load(Stream);
}

void TZmlDocument::LoadFromText(std::string_view Text) {
  BeginUpdate();
  try {
    TZoMemoryStream Memory;
    Memory.WriteText(Text);
    Memory.SetPosition(0);
    LoadFromStream(&Memory);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---- TZmlDocumentReader ----

void TZmlDocumentReader::Load(TZoStream* Stream) {
  FReader = std::make_unique<TZmlReader>(Stream);
  FReader->SetOnToken([this](TZmlReader* Sender, bool& Stop) { HandleToken(Sender, Stop); });
  FDocument->BeginUpdate();
  try {
    FDocument->Clear();
    FStack.clear();
    FReader->Read();
    PopTo(0);
  } catch (...) {
    FDocument->EndUpdate();
    FReader.reset();
    throw;
  }
  FDocument->EndUpdate();
  FReader.reset();
}

// The root takes the first line's name and value; every later line first closes the open nodes
// at its level or deeper, then belongs to the last node still open.
void TZmlDocumentReader::HandleToken(TZmlReader* Sender, bool& Stop) {
  if (Sender->Kind() == zkRoot) {
    TZmlNode* Root = FDocument->Root();
    Root->SetName(Sender->Name());
    Root->SetValue(Sender->Value());
    Push(Root);
    return;
  }
  PopTo(Sender->Level());
  if (FStack.empty()) {
    Stop = true;
    return;
  }
  TZmlNode* Parent = FStack.back();
  if (Sender->Kind() == zkNode)
    Push(Parent->AddChild(Sender->Name(), Sender->Value()));
  else if (Sender->Kind() == zkAttribute)
    Parent->Attributes().SetValue(Sender->Name(), Sender->Value());
  else
    Stop = true;
}

void TZmlDocumentReader::Push(TZmlNode* Node) {
  FStack.push_back(Node);
  if (FDocument->OnNodeBegin()) FDocument->OnNodeBegin()(FDocument, Node);
}

void TZmlDocumentReader::Pop() {
  TZmlNode* Node = FStack.back();
  FStack.pop_back();
  if (FDocument->OnNodeEnd()) FDocument->OnNodeEnd()(FDocument, Node);
}

void TZmlDocumentReader::PopTo(int32_t Level) {
  size_t Keep = Level < 0 ? 0 : static_cast<size_t>(Level);
  while (FStack.size() > Keep) Pop();
}
