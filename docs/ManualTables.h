#pragma once
// The parts of the manual that are made from the kernel's own lists, so that the manual never
// disagrees with the kernel: the word list, the registry of built-ins and the error table. Each
// part is a piece of HTML (UTF-8) that the manual's hand-written chapters place by name.

#include <string>
#include <string_view>
#include <vector>

// Text as HTML element content or attribute value: & < > " ' become references.
std::string HtmlEscape(std::string_view Text);

// An id for an anchor: letters, digits and '-' stay, every other byte becomes _XX (hex), so
// different names never share an id.
std::string AnchorId(std::string_view Prefix, std::string_view Name);

// The names of the generated parts; the manual places each of them exactly once.
const std::vector<std::string>& GeneratedPartNames();

// The part of that name; false for a name that is not one of GeneratedPartNames().
bool GeneratedPart(std::string_view Name, std::string& Html);
