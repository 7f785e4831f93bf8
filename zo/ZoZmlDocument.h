#pragma once
// The ZML document model: a document owns one root node; every node has a name, a value, its
// sorted attributes and an ordered list of children. TZmlDocumentReader builds the tree from the
// tokens of TZmlReader.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ZoObject.h"
#include "ZoStream.h"
#include "ZoZML.h"
#include "platform/Classes.h"

// The attributes of a node, each entry written name=value, sorted by the whole entry under the
// user locale's case-sensitive comparison. A name occurs at most once.
class TZmlAttrList : public TStringList {
public:
  TZmlAttrList();
  // The index of the entry whose name is Name, -1 when there is none.
  int IndexOf(std::string_view Name) const override;
  bool FindValue(std::string_view Name, std::string& Value) const;
  std::string GetValue(std::string_view Name, std::string_view Default) const;
  // Raises TZmlException "Invalid tag name (Name)" for a name that breaks the name rule.
  void SetValue(const std::string& Name, std::string_view Value);
};

class TZmlDocument;

// A node is born with count 1, the reference of its tree (its parent's child list, or the
// document for the root). Every further reference also holds one reference to a counted document,
// so an outside holder of a node keeps the document alive; a document with count 0 belongs to an
// owner who destroys it directly, and node references leave its count alone.
class TZmlNode : public TZoObject {
public:
  // Raises TZmlException for a Name that breaks the name rule, before anything is built.
  TZmlNode(TZmlDocument* Document, const std::string& Name, const std::string& Value);
  ~TZmlNode() override;

  int32_t AddRef() override;
  int32_t Release() override;

  int ChildCount() const { return FChildren ? static_cast<int>(FChildren->size()) : 0; }
  // Raises EListError "List index out of bounds (Index)" outside 0 to ChildCount - 1.
  TZmlNode* GetChild(int Index) const;
  TZmlNode* AddChild(const std::string& Name, const std::string& Value);
  // Takes the child out, empties it, cuts it loose from the document and lets it go.
  void DeleteChild(int Index);
  void Clear();
  // Cuts the node and its subtree loose from the document, giving back the document references
  // that the node's outside holders took.
  void DetachDocument();

  TZmlDocument* Document() const { return FDocument; }
  TZmlNode* Parent() const { return FParent; }
  TZmlKind Kind() const { return FKind; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Name);
  const std::string& Value() const { return FValue; }
  void SetValue(std::string Value) { FValue = std::move(Value); }
  TZmlAttrList& Attributes() const { return *FAttributes; }

private:
  friend class TZmlDocument;

  TZmlDocument* FDocument;
  int32_t FDocumentRefs = 0;  // references to FDocument this node holds for its outside holders
  TZmlNode* FParent = nullptr;
  std::string FName;
  std::string FValue;
  std::unique_ptr<TZmlAttrList> FAttributes;
  std::unique_ptr<std::vector<TZmlNode*>> FChildren;
  TZmlKind FKind = zkNode;
};

using TZmlNodeEvent = std::function<void(TZmlDocument* Sender, TZmlNode* node)>;

// A ZML text as a tree. While it is not being destroyed, a document always has a root.
class TZmlDocument : public TZoObject {
public:
  // An empty RootName gives "zml"; a name that breaks the rule raises TZmlException.
  explicit TZmlDocument(const std::string& RootName = std::string());
  ~TZmlDocument() override;

  TZmlNode* Root();
  TZmlNode* CreateNode(TZmlNode* Parent, const std::string& Name, const std::string& Value);
  TZmlNode* CreateRoot(const std::string& Name, const std::string& Value);
  // Replaces the tree by an empty root that keeps only the old root's name.
  void Clear();
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return FUpdating; }
  bool Destroying() const { return FDestroying; }
  int32_t UpdateCount() const { return FUpdateCount; }

  // Replace the whole tree by what the text holds. Bad text never raises: the tree holds what
  // was read up to the first line that breaks a rule.
  void LoadFromStream(TZoStream* Stream);
  void LoadFromText(std::string_view Text);

  const std::string& Version() const { return FVersion; }
  const std::string& Encoding() const { return FEncoding; }
  // Fired while loading: when a node has entered the tree with its name and value, and when a
  // later line, or the end of the text, closes it.
  const TZmlNodeEvent& OnNodeBegin() const { return FOnNodeBegin; }
  void SetOnNodeBegin(TZmlNodeEvent handler) { FOnNodeBegin = std::move(handler); }
  const TZmlNodeEvent& OnNodeEnd() const { return FOnNodeEnd; }
  void SetOnNodeEnd(TZmlNodeEvent handler) { FOnNodeEnd = std::move(handler); }

private:
  friend class TZmlNode;
  // A node of this document is being destroyed.
  void NodeGoes(TZmlNode* node);

  TZmlNode* FRoot = nullptr;
  bool FUpdating = false;
  bool FDestroying = false;
  int32_t FUpdateCount = 0;
  std::string FVersion = "1.0";
  std::string FEncoding = "UTF-8";
  TZmlNodeEvent FOnNodeBegin;
  TZmlNodeEvent FOnNodeEnd;
};

// Builds a document's tree from the tokens of a TZmlReader. The stack is the path of open nodes,
// the root first.
class TZmlDocumentReader : public TZoObject {
public:
  explicit TZmlDocumentReader(TZmlDocument* Document) : FDocument(Document) {}
  void Load(TZoStream* Stream);

private:
  void HandleToken(TZmlReader* Sender, bool& stop);
  void Push(TZmlNode* node);
  void Pop();
  void PopTo(int32_t Level);

  TZmlDocument* FDocument;
  std::unique_ptr<TZmlReader> FReader;
  std::vector<TZmlNode*> FStack;
};
