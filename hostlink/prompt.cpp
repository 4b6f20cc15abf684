// prompt.cpp - the interruption prompt: the space bar during a run asks
// whether to go on, and N ends the module.
#include "hostlink/hostlink.h"

void check_interruption() {
  if (interrupt_check == 0 || !key_waiting()) return;
  int key = read_key();
  if (key != ' ') {
    push_back_key(key);
    return;
  }
  print_text(" ", 1);
  print_text("Continue operation (Y/N)? ", 0);
  key = read_key();
  if (key == 'N' || key == 'n') end_module(1);
  print_text("Y", 1);
}
