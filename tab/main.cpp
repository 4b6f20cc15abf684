// main.cpp - the tab program: the host starts it with the host block's address.
#include "tab/tab_globals.h"

int main(int argc, char** argv) { return tab_main(argc, argv); }
