// Linked into programs run inside the build tree, the tests: they do not
// sit beside the browser engine's module, so they are told where the build
// put it.
#include "platform/web/pageview.h"

namespace {
const bool registered = [] {
  web::AddEngineModule(QStringLiteral(WEB_PAGE_ENGINE_BUILD_MODULE));
  return true;
}();
}  // namespace
