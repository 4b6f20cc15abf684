// in_process_host.cpp - a substitute host inside the test process.
//
// The arena is a block of ordinary memory owned by the InProcessHost; building
// it attaches it, so the module library then works on this host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "protocol/arena.h"
#include "hostlink/hostlink.h"
#include "tests/support/test_support.h"

InProcessHost::InProcessHost(const HostConfig& config) {
  const ToolResult built = hostsim_build_in_memory(config, &memory, &state);
  if (built.status != 0) {
    ADD_FAILURE() << "the in-process host cannot be built: " << built.message;
    std::abort();
  }
}

void InProcessHost::attach() const {
  if (arena_base() == memory.data()) return;
  arena_attach_memory(const_cast<uint8_t*>(memory.data()), static_cast<uint32_t>(memory.size()));
}

void InProcessHost::start() {
  attach();
  start_module(address().c_str());
}

std::string InProcessHost::address() const { return std::to_string(state.host_block); }

HostConfig field_config(const std::vector<std::string>& lines, int line) {
  HostConfig config;
  config.lines = lines;
  config.command_line = line;
  return config;
}

std::unique_ptr<InProcessHost> start_data_host(const std::vector<std::string>& lines,
                                               const std::string& dir, int mode,
                                               const std::string& active) {
  HostConfig c = field_config(lines, 1);
  c.data_dir = dir;
  c.run_mode = mode;
  c.active_data = active;
  c.interrupt_check = false;
  c.transcript = true;
  auto host = std::make_unique<InProcessHost>(c);
  host->start();
  return host;
}
