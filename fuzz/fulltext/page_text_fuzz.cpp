// The text of a saved page on arbitrary bytes: the bytes read as a saved
// page (parts, transfer encodings, charsets) and as HTML given in UTF-8.
// Both must end, stay inside the input and give valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brevar/fulltext/extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!fulltext::IsValidUtf8(fulltext::PageText(bytes))) std::abort();
  if (!fulltext::IsValidUtf8(fulltext::HtmlToText(bytes))) std::abort();
  return 0;
}
