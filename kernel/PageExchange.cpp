#include "PageExchange.h"

namespace {

// Field kinds of the encoding.
enum TFieldKind : char {
  fkMethod = 'M',
  fkPath = 'P',
  fkQuery = 'Q',
  fkForm = 'F',
  fkHeader = 'H',
  fkCookie = 'C',
  fkBody = 'B',
  fkStatus = 'S',
  fkContentType = 'T',
};

void PutLength(std::string& Out, size_t Length) {
  const auto Value = static_cast<uint32_t>(Length);
  for (int Shift = 0; Shift < 32; Shift += 8) Out.push_back(static_cast<char>((Value >> Shift) & 0xFF));
}

void PutField(std::string& Out, char Kind, std::string_view Name, std::string_view Value) {
  Out.push_back(Kind);
  PutLength(Out, Name.size());
  Out.append(Name);
  PutLength(Out, Value.size());
  Out.append(Value);
}

void PutFields(std::string& Out, char Kind, const TPageFields& Fields) {
  for (const TPageField& Field : Fields) PutField(Out, Kind, Field.Name, Field.Value);
}

// Reads the encoding field by field; every length is checked against what is left.
class TFieldReader {
public:
  explicit TFieldReader(std::string_view Bytes) : FRest(Bytes) {}
  bool AtEnd() const { return FRest.empty(); }
  bool Next(char& Kind, std::string_view& Name, std::string_view& Value) {
    if (FRest.empty()) return false;
    Kind = FRest.front();
    FRest.remove_prefix(1);
    return NextText(Name) && NextText(Value);
  }

private:
  bool NextText(std::string_view& Text) {
    if (FRest.size() < 4) return false;
    uint32_t Length = 0;
    for (int I = 3; I >= 0; --I) Length = (Length << 8) | static_cast<unsigned char>(FRest[static_cast<size_t>(I)]);
    FRest.remove_prefix(4);
    if (Length > FRest.size()) return false;
    Text = FRest.substr(0, Length);
    FRest.remove_prefix(Length);
    return true;
  }

  std::string_view FRest;
};

bool AddRequestField(TPageRequest& Request, char Kind, std::string_view Name, std::string_view Value) {
  switch (Kind) {
    case fkMethod: Request.Method = Value; return true;
    case fkPath: Request.Path = Value; return true;
    case fkBody: Request.Body = Value; return true;
    case fkQuery: Request.Query.push_back({std::string(Name), std::string(Value)}); return true;
    case fkForm: Request.Form.push_back({std::string(Name), std::string(Value)}); return true;
    case fkHeader: Request.Headers.push_back({std::string(Name), std::string(Value)}); return true;
    case fkCookie: Request.Cookies.push_back({std::string(Name), std::string(Value)}); return true;
    default: return false;
  }
}

bool ParseStatus(std::string_view Text, int32_t& Status) {
  if (Text.empty() || Text.size() > 3) return false;
  int32_t Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return false;
    Value = Value * 10 + (C - '0');
  }
  Status = Value;
  return true;
}

bool AddResponseField(TPageResponse& Response, char Kind, std::string_view Name, std::string_view Value) {
  switch (Kind) {
    case fkStatus: return ParseStatus(Value, Response.Status);
    case fkContentType: Response.ContentType = Value; return true;
    case fkHeader: Response.Headers.push_back({std::string(Name), std::string(Value)}); return true;
    default: return false;
  }
}

}  // namespace

std::string EncodePageRequest(const TPageRequest& Request) {
  std::string Out;
  PutField(Out, fkMethod, "", Request.Method);
  PutField(Out, fkPath, "", Request.Path);
  PutFields(Out, fkQuery, Request.Query);
  PutFields(Out, fkForm, Request.Form);
  PutFields(Out, fkHeader, Request.Headers);
  PutFields(Out, fkCookie, Request.Cookies);
  PutField(Out, fkBody, "", Request.Body);
  return Out;
}

bool DecodePageRequest(std::string_view Bytes, TPageRequest& Request) {
  TFieldReader Reader(Bytes);
  char Kind = 0;
  std::string_view Name, Value;
  while (!Reader.AtEnd())
    if (!Reader.Next(Kind, Name, Value) || !AddRequestField(Request, Kind, Name, Value)) return false;
  return true;
}

std::string EncodePageResponse(const TPageResponse& Response) {
  std::string Out;
  PutField(Out, fkStatus, "", std::to_string(Response.Status));
  if (!Response.ContentType.empty()) PutField(Out, fkContentType, "", Response.ContentType);
  PutFields(Out, fkHeader, Response.Headers);
  return Out;
}

bool DecodePageResponse(std::string_view Bytes, TPageResponse& Response) {
  TFieldReader Reader(Bytes);
  char Kind = 0;
  std::string_view Name, Value;
  while (!Reader.AtEnd())
    if (!Reader.Next(Kind, Name, Value) || !AddResponseField(Response, Kind, Name, Value)) return false;
  return true;
}

const std::string* FindPageField(const TPageFields& Fields, std::string_view Name, bool IgnoreCase) {
  for (const TPageField& Field : Fields)
    if (IgnoreCase ? SameHeaderName(Field.Name, Name) : Field.Name == Name) return &Field.Value;
  return nullptr;
}

bool SameHeaderName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I) {
    char X = A[I], Y = B[I];
    if (X >= 'A' && X <= 'Z') X = static_cast<char>(X + 32);
    if (Y >= 'A' && Y <= 'Z') Y = static_cast<char>(Y + 32);
    if (X != Y) return false;
  }
  return true;
}
