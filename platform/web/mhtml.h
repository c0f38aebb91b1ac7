// Clean-up of saved web pages (MHTML) before the page view loads them.
// Pages saved on Windows name their parts by locations such as
// "file:///C:/Book/pic.jpg" or "C:\Book\pic.jpg"; the browser engine refuses
// to load such parts, so the pictures of the page would not show. The
// clean-up moves every such location, and the page's references to them,
// under one neutral web address, keeping relative references intact.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

// The address that replaces local part locations.
inline constexpr std::string_view kLocalPartBase = "http://mhtml.local/";

// Returns the page with its local part locations rewritten. Bytes that are
// not part locations stay as they are; a text without parts comes back
// unchanged.
std::string CleanMhtml(std::string_view mht);

// One part of a saved page: its content type and charset (lower case,
// without parameters and quotes), its location, and its body decoded from
// its transfer encoding (base64, quoted-printable, or as it stands).
struct MhtmlPart {
  std::string contentType;
  std::string charset;
  std::string location;
  std::string body;
};

// The parts of a saved page, in order. A multipart page gives its parts
// (nested multiparts flattened); a text without MIME headers is one part of
// type "text/html" holding the whole text. Never reads past the end; bytes
// that do not decode are dropped.
std::vector<MhtmlPart> ReadMhtmlParts(std::string_view mht);

// Decoders of the transfer encodings: characters outside the base64
// alphabet are skipped; a "=" at the end of a line or of the text is a soft
// line break, and one not followed by two hex digits stays as it is.
std::string DecodeBase64(std::string_view in);
std::string DecodeQuotedPrintable(std::string_view in);

}  // namespace web
