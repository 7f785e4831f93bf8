/*
 * Encodes a page request or response as a flat run of fields and decodes it back, so both sides of
 * a page exchange share one byte layout. Each field is written by PutField as a kind byte, then
 * the name and the value, each behind a 4-byte little-endian length. TFieldReader walks the bytes
 * and checks every length against what is left. AddRequestField and AddResponseField then place
 * each field: single fields overwrite, list fields append. Decoding fails on a truncated field or
 * on a kind the target does not accept.
 */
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

void PutLength(std::string& out, size_t length) {
  const auto value = static_cast<uint32_t>(length);
  // Writes the least significant byte first; a length of 5 becomes the bytes 05 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void PutField(std::string& out, char kind, std::string_view Name, std::string_view Value) {
  out.push_back(kind);
  PutLength(out, Name.size());
  out.append(Name);
  PutLength(out, Value.size());
  out.append(Value);
}

void PutFields(std::string& out, char kind, const TPageFields& fields) {
  for (const TPageField& field : fields) PutField(out, kind, field.Name, field.Value);
}

// Reads the encoding field by field; every length is checked against what is left.
class TFieldReader {
public:
  explicit TFieldReader(std::string_view bytes) : FRest(bytes) {}
  bool AtEnd() const { return FRest.empty(); }
  bool Next(char& kind, std::string_view& Name, std::string_view& Value) {
    if (FRest.empty()) return false;
    kind = FRest.front();
    FRest.remove_prefix(1);
    // Fails if the kind byte is the last byte or if either text is cut short; the reader is then
    // left partway through.
    return NextText(Name) && NextText(Value);
  }

private:
  bool NextText(std::string_view& Text) {
    if (FRest.size() < 4) return false;
    uint32_t length = 0;
    // Reads the four length bytes from the last to the first, so the first byte ends up least
    // significant; 05 00 00 00 gives 5.
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(FRest[static_cast<size_t>(i)]);
    FRest.remove_prefix(4);
    // A length larger than the bytes that remain is rejected before any substring is taken.
    if (length > FRest.size()) return false;
    Text = FRest.substr(0, length);
    FRest.remove_prefix(length);
    return true;
  }

  std::string_view FRest;
};

bool AddRequestField(TPageRequest& Request, char kind, std::string_view Name, std::string_view Value) {
  switch (kind) {
    // Method, path and body are single values, so a repeated field of these kinds overwrites the
    // earlier one; the list kinds append to whatever the request already holds.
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

bool ParseStatus(std::string_view Text, int32_t& status) {
  // Only one to three decimal digits are accepted, so the value stays within 0 to 999; "200" gives
  // 200, while "", "2000" and "-1" fail.
  if (Text.empty() || Text.size() > 3) return false;
  int32_t value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  status = value;
  return true;
}

bool AddResponseField(TPageResponse& response, char kind, std::string_view Name, std::string_view Value) {
  switch (kind) {
    // Status is set only if its text parses, and a failed parse fails the whole decode.
    case fkStatus: return ParseStatus(Value, response.Status);
    case fkContentType: response.ContentType = Value; return true;
    case fkHeader: response.Headers.push_back({std::string(Name), std::string(Value)}); return true;
    default: return false;
  }
}

}  // namespace

std::string EncodePageRequest(const TPageRequest& Request) {
  std::string out;
  // The fields are written in a fixed order: method, path, query, form, headers, cookies, body.
  // The decoder does not require this order.
  PutField(out, fkMethod, "", Request.Method);
  PutField(out, fkPath, "", Request.Path);
  PutFields(out, fkQuery, Request.Query);
  PutFields(out, fkForm, Request.Form);
  PutFields(out, fkHeader, Request.Headers);
  PutFields(out, fkCookie, Request.Cookies);
  PutField(out, fkBody, "", Request.Body);
  return out;
}

bool DecodePageRequest(std::string_view bytes, TPageRequest& Request) {
  TFieldReader reader(bytes);
  char kind = 0;
  std::string_view name, value;
  while (!reader.AtEnd())
    if (!reader.Next(kind, name, value) || !AddRequestField(Request, kind, name, value)) return false;
  return true;
}

std::string EncodePageResponse(const TPageResponse& response) {
  std::string out;
  PutField(out, fkStatus, "", std::to_string(response.Status));
  // An empty ContentType is left out, so decoding leaves the target's own ContentType untouched.
  if (!response.ContentType.empty()) PutField(out, fkContentType, "", response.ContentType);
  PutFields(out, fkHeader, response.Headers);
  return out;
}

bool DecodePageResponse(std::string_view bytes, TPageResponse& response) {
  TFieldReader reader(bytes);
  char kind = 0;
  std::string_view name, value;
  while (!reader.AtEnd())
    if (!reader.Next(kind, name, value) || !AddResponseField(response, kind, name, value)) return false;
  return true;
}

const std::string* FindPageField(const TPageFields& fields, std::string_view Name, bool ignoreCase) {
  for (const TPageField& field : fields)
    if (ignoreCase ? SameHeaderName(field.Name, Name) : field.Name == Name) return &field.Value;
  return nullptr;
}

bool SameHeaderName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII A to Z are folded, by adding 32 to get the lower-case letter; other bytes,
    // including non-ASCII ones, must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}
