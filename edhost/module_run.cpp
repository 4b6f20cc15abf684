// module_run.cpp - what a module run came to, gathered from the arena once
// the module ended, for `edhost run` to tell on standard error and `edhost
// edit` on its status row.
#include <cstring>
#include <string>
#include <vector>

#include "edhost/edhost.h"
#include "tables/tables.h"
#include "hostsim/hostsim.h"
#include "protocol/arena.h"

namespace {

bool blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

// The field's last line when the module wrote into it, blank before (0
// otherwise): result lines after it reach only the screen and the output
// file, so results may be cut.
int last_line_reached(const HostConfig& c, const HostState& state) {
  const int last_line = c.work_lines > 0 ? c.work_lines : state.edit_lines;
  const size_t last = static_cast<size_t>(last_line);
  if (c.lines.size() >= last && !blank(c.lines[last - 1])) return 0;
  std::vector<std::string> now = hostsim_edit_lines(state);
  return now.size() >= last && !blank(now[last - 1]) ? last_line : 0;
}

}  // namespace

RunOutcome module_run_outcome(ModuleRun* run, const ModuleOutcome& outcome,
                              FieldEncoding encoding) {
  RunOutcome r;
  r.module = outcome;
  const HostState& state = run->state;
  const ArenaHeader* header = arena_header();
  r.screen = hostsim_screen_rows(state);
  r.transcript = hostsim_transcript(state);
  r.output_errno = header->output_errno;
  r.converted = edhost_convert_appended(run->config.output, run->output_before, encoding);
  r.coded = hostsim_host_message(state);
  r.reported = header->error_reports != 0;
  r.reported_text = r.coded.empty() ? edhost_reported_text(*header) : r.coded;
  if (!outcome.exited) return r;
  r.lines = hostsim_edit_lines(state);
  r.shadows = hostsim_shadow_lines(state);
  r.active = hostsim_active_data_name(state);
  r.last_line = last_line_reached(run->config, state);
  if (run->files.tables != nullptr) {
    RunTables printed;  // this run's tables, for the notes on them
    tables_add_command(&printed, ReportCommand{}, run->files.tables);
    r.notes = edhost_table_notes(printed);
  }
  // last: the hint opens the data set in an arena of its own
  r.hinted = r.reported && edhost_variable_hint(run->config, r.reported_text, &r.hint);
  return r;
}
