// binfun.cpp - the binfun program: finds the host's arena and serves one BIN call.
#include <cstdio>

#include "binfun/binfun.h"
#include "protocol/arena.h"

int binfun_main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "binfun: no param block address; binfun is started by a host (see edhost bin)\n");
    return 2;
  }
  if (!arena_attach_from_environment()) return 2;
  return binfun_call(arena_address_from_text(argv[1]));
}
