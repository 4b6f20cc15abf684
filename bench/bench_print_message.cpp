// bench_print_message.cpp - the cost of one screen message, as TAB's progress
// display pays it once per observation: in an in-memory arena, without a
// terminal, with the screen on and with the screen off.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostsim/hostsim.h"
#include "hostlink/hostlink.h"

namespace {

// Each call builds a fresh host in its own vector, formatted as an arena and then attached before
// the host state is built in it, so no run inherits the settings of the one before.
double ns_per_message(bool screen_off, bool interrupt_check, int display_type) {
  HostConfig config;
  config.lines = {" TAB PEOPLE,20"};
  config.screen_off = screen_off;
  config.interrupt_check = interrupt_check;
  config.display_type = display_type;
  std::vector<uint8_t> memory(hostsim_arena_bytes(config));
  arena_format(memory.data(), static_cast<uint32_t>(memory.size()));
  arena_attach_memory(memory.data(), static_cast<uint32_t>(memory.size()));
  HostState state;
  std::string problem = hostsim_build(config, &state).message;
  if (!problem.empty()) {
    std::fprintf(stderr, "bench: %s\n", problem.c_str());
    // No timing can be negative, so -1 marks a failed build; main prints it as -1.0 and goes on.
    return -1;
  }
  start_module(std::to_string(state.host_block).c_str());
  const int count = 200000;
  auto begin = std::chrono::steady_clock::now();
  // Formatting the text and placing the cursor are timed too, so the figure is for the whole
  // message.
  for (int i = 0; i < count; ++i) {
    std::snprintf(message_buffer, sizeof message_buffer, "Observation %d", i);
    set_cursor(window_rows + 2, 1);
    print_message(message_buffer);
  }
  auto end = std::chrono::steady_clock::now();
  // The vector is freed on return, so the arena has to let go of it first.
  arena_detach();
  // A loop of 20 ms, for example, gives 20,000,000 / 200,000 = 100 ns.
  return std::chrono::duration<double, std::nano>(end - begin).count() / count;
}

}  // namespace

int main() {
  struct Run {
    const char* name;
    bool screen_off, interrupt_check;
    int display_type;
  } runs[] = {
      {"screen on, interrupt check", false, true, 0},
      {"screen on, no interrupt check", false, false, 0},
      {"screen on, retrace sync (display 4)", false, true, 4},
      {"--screen-off, interrupt check", true, true, 0},
  };
  for (const Run& r : runs)
    std::printf("print_message  %-38s %8.1f ns per call\n", r.name,
                ns_per_message(r.screen_off, r.interrupt_check, r.display_type));
  return 0;
}
