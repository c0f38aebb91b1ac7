// Clean-up of saved web pages (MHTML) before the page view loads them.
// Pages saved on Windows name their parts by locations such as
// "file:///C:/Book/pic.jpg" or "C:\Book\pic.jpg"; the browser engine refuses
// to load such parts, so the pictures of the page would not show. The
// clean-up moves every such location, and the page's references to them,
// under one neutral web address, keeping relative references intact.
#pragma once

#include <string>
#include <string_view>

namespace web {

// The address that replaces local part locations.
inline constexpr std::string_view kLocalPartBase = "http://mhtml.local/";

// Returns the page with its local part locations rewritten. Bytes that are
// not part locations stay as they are; a text without parts comes back
// unchanged.
std::string CleanMhtml(std::string_view mht);

}  // namespace web
