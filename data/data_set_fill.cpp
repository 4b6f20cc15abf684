// data_set_fill.cpp - the description of a data set that holds its variable
// tables (and, for a data list, its values) in one block of its own, and the
// offsets of the parts of such a block.
#include "data/dataset.h"
#include "hostlink/hostlink.h"

size_t BlockOffsets::take(size_t bytes) {
  size_t here = total;
  total += (bytes + 7) & ~size_t{7};
  return here;
}

void data_set_fill(DATA_SET* ds, int16_t kind, void* block, int var_count, int32_t obs_count,
                   int active_count, int16_t* active_vars, char** var_names,
                   int16_t* field_length, char** var_types) {
  ds->kind = kind;
  ds->owned_block = block;
  ds->var_count = var_count;
  ds->obs_count = obs_count;
  ds->active_count = active_count;
  ds->first_obs = 1;
  ds->last_obs = obs_count;
  ds->type_length = 4;
  ds->active_vars = active_vars;
  ds->var_names = var_names;
  ds->field_length = field_length;
  ds->var_types = var_types;
  ds->field_position = nullptr;
  if (active_data_name != nullptr) active_data_name[0] = '\0';
}
