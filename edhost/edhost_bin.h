// edhost_bin.h - `edhost bin NAME [ARG ...] [--count N]`: the calculator's call of binfun.
#pragma once

// argv[0] is "bin"; returns the exit status for edhost.
int edhost_bin(int argc, char** argv);
