#pragma once
// Unit PageExchange: a served request as the host hands it to a kernel engine, and the page's
// answer as the engine hands it back. A page reads the request with request:: and shapes the
// answer with response::. The binding and the script kernel both link this unit (library
// ovr_pageexchange), so the two sides never disagree on the encoding.
//
// Encoding: a sequence of fields; each is a kind byte, then its name and its value, each as a
// 32-bit little-endian length followed by that many bytes. Texts are bytes as the client sent
// them (no code-page conversion).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TPageField {
  std::string Name;
  std::string Value;
};
using TPageFields = std::vector<TPageField>;

struct TPageRequest {
  std::string Method;   // "GET", "POST", ...
  std::string Path;     // the path as decoded from the request line: "/shop/list.ovp"
  TPageFields Query;    // the fields of the query string, decoded, in their order
  TPageFields Form;     // URL-encoded or multipart form fields of the body; a file field's value is its content
  TPageFields Headers;  // names as the client wrote them
  TPageFields Cookies;
  std::string Body;
};

struct TPageResponse {
  int32_t Status = 200;
  std::string ContentType;  // empty: the server's own default
  TPageFields Headers;      // in the order the page set them; Set-Cookie and Location among them
};

std::string EncodePageRequest(const TPageRequest& Request);
// False when bytes is no encoded request; Request is then left partly filled.
bool DecodePageRequest(std::string_view bytes, TPageRequest& Request);
std::string EncodePageResponse(const TPageResponse& response);
bool DecodePageResponse(std::string_view bytes, TPageResponse& response);

// The value of the first field named Name, or null; ignoreCase for header names.
const std::string* FindPageField(const TPageFields& fields, std::string_view Name, bool ignoreCase = false);
// Header names compare without regard to the case of ASCII letters.
bool SameHeaderName(std::string_view a, std::string_view b);
