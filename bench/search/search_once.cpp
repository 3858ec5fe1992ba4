// One content search over a folder, as the search command runs it; prints the
// number of matches. Timed as a whole run by bench/search/run.

#include "files/search/workspace_search.hpp"
#include "files/workspace/workspace_paths.hpp"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: search_once <folder> <query>\n");
    return 2;
  }
  using namespace brindlemoor::files;
  auto root = resolve_workspace_root(argv[1]);
  if (!root) return 1;
  auto matches = search_workspace(*root, make_search_query(SearchMode::content, argv[2]));
  if (!matches) return 1;
  std::printf("%zu\n", matches->size());
  return 0;
}
