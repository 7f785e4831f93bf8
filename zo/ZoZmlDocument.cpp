#include "ZoZmlDocument.h"

#include <algorithm>

#include "ZoStrUtils.h"

// ---- TZmlAttrList ----

TZmlAttrList::TZmlAttrList() {
  SetCaseSensitive(true);
  SetSorted(true);
}

int TZmlAttrList::IndexOf(std::string_view Name) const {
  for (int i = 0; i < Count(); ++i) {
    std::string_view entry = Strings(i);
    if (CompareStrings(entry.substr(0, entry.find('=')), Name) == 0) return i;
  }
  return -1;
}

bool TZmlAttrList::FindValue(std::string_view Name, std::string& Value) const {
  int i = IndexOf(Name);
  Value = i < 0 ? std::string() : StrAfter(Strings(i), "=");
  return i >= 0;
}

std::string TZmlAttrList::GetValue(std::string_view Name, std::string_view Default) const {
  std::string value;
  return FindValue(Name, value) ? value : std::string(Default);
}

void TZmlAttrList::SetValue(const std::string& Name, std::string_view Value) {
  CheckTagName(Name);
  std::string entry = Name + "=" + std::string(Value);
  int i = IndexOf(Name);
  if (i < 0) {
    Add(std::move(entry));
    return;
  }
  SetSorted(false);
  Put(i, std::move(entry));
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
    auto& siblings = *FParent->FChildren;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    if (it != siblings.end()) siblings.erase(it);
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
  int32_t count = TZoObject::AddRef();
  if (count > 1 && FDocument && !FDocument->Destroying() && FDocument->RefCount() > 0) {
    FDocument->AddRef();
    ++FDocumentRefs;
  }
  return count;
}

// Only a count of 1 or more touches the node after the base operation: at 0 it is gone. The
// node gives a document reference back when it holds more than its outside holders now need.
int32_t TZmlNode::Release() {
  TZmlDocument* document = FDocument;
  int32_t count = TZoObject::Release();
  if (count >= 1 && document && FDocumentRefs >= count) {
    --FDocumentRefs;
    if (!document->Destroying()) document->Release();
  }
  return count;
}

TZmlNode* TZmlNode::GetChild(int Index) const {
  if (Index < 0 || Index >= ChildCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return (*FChildren)[static_cast<size_t>(Index)];
}

// A node cut loose from its document still takes children; they belong to no document either.
TZmlNode* TZmlNode::AddChild(const std::string& Name, const std::string& Value) {
  if (FDocument) return FDocument->CreateNode(this, Name, Value);
  auto* child = new TZmlNode(nullptr, Name, Value);
  FChildren->push_back(child);
  child->FParent = this;
  return child;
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
  TZmlNode* child = GetChild(Index);
  FChildren->erase(FChildren->begin() + Index);
  child->FParent = nullptr;
  child->Clear();
  child->DetachDocument();
  child->Release();
}

// A document that is being destroyed counts nothing any more: giving references back to it
// would only destroy it a second time.
void TZmlNode::DetachDocument() {
  if (FDocument) {
    TZmlDocument* document = FDocument;
    int32_t refs = FDocumentRefs;
    FDocument = nullptr;
    FDocumentRefs = 0;
    if (!document->Destroying())
      for (int32_t i = 0; i < refs; ++i) document->Release();
  }
  for (TZmlNode* child : *FChildren) child->DetachDocument();
}

// ---- TZmlDocument ----

TZmlDocument::TZmlDocument(const std::string& RootName) { FRoot = CreateRoot(RootName, std::string()); }

TZmlDocument::~TZmlDocument() {
  FDestroying = true;
  Clear();
}

TZmlNode* TZmlDocument::CreateRoot(const std::string& Name, const std::string& Value) {
  TZmlNode* node = CreateNode(nullptr, Name.empty() ? std::string("zml") : Name, Value);
  node->FKind = zkRoot;
  return node;
}

TZmlNode* TZmlDocument::CreateNode(TZmlNode* Parent, const std::string& Name, const std::string& Value) {
  auto* node = new TZmlNode(this, Name, Value);
  if (Parent) {
    Parent->FChildren->push_back(node);
    node->FParent = Parent;
  }
  return node;
}

TZmlNode* TZmlDocument::Root() {
  if (!FRoot && !FDestroying) FRoot = CreateRoot(std::string(), std::string());
  return FRoot;
}

void TZmlDocument::Clear() {
  TZmlNode* old = FRoot;
  FRoot = FDestroying ? nullptr : CreateRoot(old ? old->Name() : std::string(), std::string());
  if (!old) return;
  old->DetachDocument();
  old->Clear();
  old->Release();
}

void TZmlDocument::NodeGoes(TZmlNode* node) {
  if (node != FRoot) return;
  FRoot = FDestroying ? nullptr : CreateRoot(node->Name(), std::string());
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
  TZmlDocumentReader reader(this);
  reader.Load(Stream);
}

void TZmlDocument::LoadFromText(std::string_view Text) {
  BeginUpdate();
  try {
    TZoMemoryStream memory;
    memory.WriteText(Text);
    memory.SetPosition(0);
    LoadFromStream(&memory);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---- TZmlDocumentReader ----

void TZmlDocumentReader::Load(TZoStream* Stream) {
  FReader = std::make_unique<TZmlReader>(Stream);
  FReader->SetOnToken([this](TZmlReader* Sender, bool& stop) { HandleToken(Sender, stop); });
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
void TZmlDocumentReader::HandleToken(TZmlReader* Sender, bool& stop) {
  if (Sender->Kind() == zkRoot) {
    TZmlNode* root = FDocument->Root();
    root->SetName(Sender->Name());
    root->SetValue(Sender->Value());
    Push(root);
    return;
  }
  PopTo(Sender->Level());
  if (FStack.empty()) {
    stop = true;
    return;
  }
  TZmlNode* parent = FStack.back();
  if (Sender->Kind() == zkNode)
    Push(parent->AddChild(Sender->Name(), Sender->Value()));
  else if (Sender->Kind() == zkAttribute)
    parent->Attributes().SetValue(Sender->Name(), Sender->Value());
  else
    stop = true;
}

void TZmlDocumentReader::Push(TZmlNode* node) {
  FStack.push_back(node);
  if (FDocument->OnNodeBegin()) FDocument->OnNodeBegin()(FDocument, node);
}

void TZmlDocumentReader::Pop() {
  TZmlNode* node = FStack.back();
  FStack.pop_back();
  if (FDocument->OnNodeEnd()) FDocument->OnNodeEnd()(FDocument, node);
}

void TZmlDocumentReader::PopTo(int32_t Level) {
  size_t keep = Level < 0 ? 0 : static_cast<size_t>(Level);
  while (FStack.size() > keep) Pop();
}
