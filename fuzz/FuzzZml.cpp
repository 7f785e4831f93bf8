// The ZML reader and document model on any bytes. Properties:
//   - reading never raises and ends with the reader at rest;
//   - the tokens keep the structure rules: the root first at level 0, every later token at
//     level 1 or deeper and at most one level below the token before it, every name obeying the
//     name rule byte for byte;
//   - a receiver that stops after k tokens gets exactly the first k;
//   - LoadFromText never raises, and the tree is the one the tokens describe (a node line
//     becomes the last child of the node its level leaves open, an attribute line an attribute
//     of it, the later value winning), with every node's parent and document set;
//   - loading an empty text afterwards leaves an empty root of the same name.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "zo/ZoZmlDocument.h"

namespace {

struct TToken {
  TZmlKind Kind;
  std::string Name;
  std::string Value;
  int32_t Level;
};

bool IsNameByte(unsigned char c, bool first) {
  bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  return alnum || (!first && (c == '.' || c == ':'));
}

bool ObeysNameRule(std::string_view Name) {
  if (Name.empty()) return false;
  for (size_t i = 0; i < Name.size(); ++i)
    if (!IsNameByte(static_cast<unsigned char>(Name[i]), i == 0)) return false;
  return true;
}

std::vector<TToken> ReadTokens(std::string_view Text, size_t stopAfter) {
  TZoMemoryStream stream;
  stream.WriteText(Text);
  stream.SetPosition(0);
  TZmlReader reader(&stream);
  std::vector<TToken> tokens;
  reader.SetOnToken([&](TZmlReader* Sender, bool& stop) {
    Require(!Sender->Stopped(), "the reader is not stopped while it reports");
    tokens.push_back({Sender->Kind(), Sender->Name(), Sender->Value(), Sender->Level()});
    if (tokens.size() == stopAfter) stop = true;
  });
  try {
    reader.Read();
  } catch (...) {
    Fail("Read raises for text");
  }
  Require(reader.Stopped() && reader.Kind() == zkNone && reader.Name().empty() && reader.Value().empty() &&
              reader.Level() == 0,
          "the reader is at rest after Read");
  return tokens;
}

void CheckStructure(const std::vector<TToken>& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TToken& t = tokens[i];
    Require(ObeysNameRule(t.Name), "every token's name obeys the name rule");
    if (i == 0) {
      Require(t.Kind == zkRoot && t.Level == 0, "the first token is the root at level 0");
      continue;
    }
    Require(t.Kind == zkNode || t.Kind == zkAttribute, "later tokens are nodes or attributes");
    Require(t.Level >= 1 && t.Level <= tokens[i - 1].Level + 1, "a token stands at most one level below the one before");
  }
}

// The tree the tokens describe.
struct TModelNode {
  std::string Name, Value;
  std::map<std::string, std::string> Attributes;
  std::vector<std::unique_ptr<TModelNode>> Children;
};

std::unique_ptr<TModelNode> ModelTree(const std::vector<TToken>& tokens, const std::string& oldRootName) {
  auto root = std::make_unique<TModelNode>();
  root->Name = oldRootName;
  if (tokens.empty()) return root;
  root->Name = tokens[0].Name;
  root->Value = tokens[0].Value;
  std::vector<TModelNode*> path{root.get()};
  for (size_t i = 1; i < tokens.size(); ++i) {
    const TToken& t = tokens[i];
    if (path.size() > static_cast<size_t>(t.Level)) path.resize(static_cast<size_t>(t.Level));
    TModelNode* parent = path.back();
    if (t.Kind == zkAttribute) {
      parent->Attributes[t.Name] = t.Value;
      continue;
    }
    parent->Children.push_back(std::make_unique<TModelNode>());
    TModelNode* node = parent->Children.back().get();
    node->Name = t.Name;
    node->Value = t.Value;
    path.push_back(node);
  }
  return root;
}

void CompareTree(TZmlNode* node, const TModelNode& model, TZmlDocument* Document, TZmlNode* Parent) {
  Require(node->Name() == model.Name && node->Value() == model.Value, "a node has the name and value of its line");
  Require(node->Document() == Document && node->Parent() == Parent, "a node knows its document and parent");
  Require(node->Attributes().Count() == static_cast<int>(model.Attributes.size()), "a node keeps one entry per attribute name");
  for (const auto& [name, value] : model.Attributes) {
    std::string found;
    Require(node->Attributes().FindValue(name, found) && found == value, "an attribute holds the value of its last line");
  }
  Require(node->ChildCount() == static_cast<int>(model.Children.size()), "a node has the children of its lines");
  for (int i = 0; i < node->ChildCount(); ++i)
    CompareTree(node->GetChild(i), *model.Children[static_cast<size_t>(i)], Document, node);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view text(reinterpret_cast<const char*>(Data), Size);
  std::vector<TToken> tokens = ReadTokens(text, 0);
  CheckStructure(tokens);

  size_t stopAfter = 1 + Size % 7;
  std::vector<TToken> stopped = ReadTokens(text, stopAfter);
  Require(stopped.size() == std::min(stopAfter, tokens.size()), "a receiver that stops gets no more tokens");
  for (size_t i = 0; i < stopped.size(); ++i)
    Require(stopped[i].Name == tokens[i].Name && stopped[i].Value == tokens[i].Value, "stopping keeps the tokens before");

  TZmlDocument document("before");
  try {
    document.LoadFromText(text);
  } catch (...) {
    Fail("LoadFromText raises for text");
  }
  Require(document.UpdateCount() == 0 && !document.Updating(), "loading closes its update bracket");
  Require(document.Root()->Kind() == zkRoot, "the root is of root kind");
  CompareTree(document.Root(), *ModelTree(tokens, "before"), &document, nullptr);

  std::string rootName = document.Root()->Name();
  document.LoadFromText("");
  Require(document.Root()->Name() == rootName && document.Root()->ChildCount() == 0 &&
              document.Root()->Attributes().Count() == 0 && document.Root()->Value().empty(),
          "an empty text leaves an empty root of the same name");
  return 0;
}
