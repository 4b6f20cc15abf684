// placeholder: replaced by the real file
#include "host/tmk.h"

int tmk_matrix(int, char**) { return 2; }
int tmk_info_matrix(const char*) { return 2; }
