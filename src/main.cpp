// Process entry of the desktop application and its service modes.

#include "ipc/catalogue.hpp"

#include <fmt/format.h>

int main() {
  fmt::print("Brindlemoor back end: {} commands in the catalogue\n", brindlemoor::ipc::catalogue().size());
  return 0;
}
