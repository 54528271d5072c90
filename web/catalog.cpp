// Prints the core's catalog as JSON: the build gives the page its texts
// from it (tools/catalog.js), so the page has them before its worker is up.
#include <cstdio>

#include "conversion/messages.h"

int main() {
  const std::string json = dovurur::msg::CatalogJson();
  return std::fwrite(json.data(), 1, json.size(), stdout) == json.size() ? 0 : 1;
}
