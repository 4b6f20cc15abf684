// main.cpp - the tab program: the host starts it with the host block's address.
#include "tab/tab.h"

int main(int argc, char** argv) { return tab_main(argc, argv); }
