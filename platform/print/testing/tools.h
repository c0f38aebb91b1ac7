// Test support: running the command-line tools of CUPS and poppler, and
// reading the PDF files that printing produced.
#pragma once

#include <QImage>
#include <QRect>
#include <filesystem>
#include <string>
#include <vector>

namespace print::testing {

struct ToolRun {
  int exitCode = -1;   // -1 when the tool could not be started
  std::string output;  // standard output and standard error
};

// The path of a tool from PATH or the system folders (/usr/sbin is not on
// every user's PATH); empty when there is none.
std::filesystem::path FindTool(const std::string& name);

// Runs a tool with arguments (no shell) and waits for it.
ToolRun Run(const std::string& tool, const std::vector<std::string>& args);

// Page count of a PDF file (pdfinfo); -1 when it is no readable PDF.
int PdfPageCount(const std::filesystem::path& pdf);

// Renders part of a page (from 1) at `dpi` (pdftoppm): `area` in pixels at
// that resolution from the paper's top left corner. Null when it fails.
QImage RenderPage(const std::filesystem::path& pdf, int page, int dpi, const QRect& area);

// The text of a page (pdftotext, in reading order), UTF-8.
std::string PageText(const std::filesystem::path& pdf, int page);

// The smallest rectangle holding every pixel within `tolerance` of `color`
// in each channel; null when there is none.
QRect FindColour(const QImage& image, QRgb color, int tolerance = 40);

}  // namespace print::testing
