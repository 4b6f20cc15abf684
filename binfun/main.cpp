// main.cpp - the entry of the binfun program.
#include "binfun/binfun.h"

int main(int argc, char** argv) { return binfun_main(argc, argv); }
