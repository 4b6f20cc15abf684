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

// With no key waiting, as is the rule, the keyboard is asked once, where the
// check and the question after it would ask twice.  Pays in bench/run's every
// run, screen on and off: TAB's pass asks both for each observation.
int check_interruption_key_waiting() {
  if (!key_waiting()) return 0;
  check_interruption();
  return key_waiting();
}
