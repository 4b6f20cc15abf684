// placeholder: replaced by the real file
#include "host/edhost_bin.h"
#include <cstdio>
int edhost_bin(int, char**) { std::fputs("edhost bin: not available\n", stderr); return 2; }
