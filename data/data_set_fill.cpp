// data_set_fill.cpp - the description of a data set that holds its variable
// tables (and, for a data list, its values) in one block of its own, and the
// offsets of the parts of such a block.
#include "data/data_layer.h"
#include "hostlink/hostlink.h"

namespace {

constexpr size_t TYPE_BYTES = 5;  // 4 characters and a zero

struct VarTablesLayout {
  size_t names, types, name_table, type_table, lengths, actives, total;
};

// Both var_tables_bytes and var_tables_in go through here, so the parts stay inside the allocation
// only while both get the same leading, vars and name_bytes.
VarTablesLayout var_tables_layout(size_t leading, size_t vars, size_t name_bytes) {
  VarTablesLayout t{};
  BlockOffsets at;
  // Taken first, so the leading bytes lie at offset 0, where data_list_load reads a list's values.
  at.take(leading);
  t.names = at.take((name_bytes + 1) * vars);
  t.types = at.take(TYPE_BYTES * vars);
  t.name_table = at.take(sizeof(char*) * vars);
  t.type_table = at.take(sizeof(char*) * vars);
  t.lengths = at.take(sizeof(int16_t) * vars);
  t.actives = at.take(sizeof(int16_t) * vars);
  t.total = at.total;
  return t;
}

}  // namespace

size_t BlockOffsets::take(size_t bytes) {
  size_t here = total;
  // Rounds up to a multiple of 8, which keeps the next part aligned for doubles and pointers:
  // three names of 9 bytes take 27, and total grows by 32.
  total += (bytes + 7) & ~size_t{7};
  return here;
}

size_t var_tables_bytes(size_t leading, size_t vars, size_t name_bytes) {
  return var_tables_layout(leading, vars, name_bytes).total;
}

VarTables var_tables_in(char* block, size_t leading, size_t vars, size_t name_bytes) {
  const VarTablesLayout t = var_tables_layout(leading, vars, name_bytes);
  VarTables tables{reinterpret_cast<char**>(block + t.name_table),
                   reinterpret_cast<char**>(block + t.type_table),
                   reinterpret_cast<int16_t*>(block + t.lengths),
                   reinterpret_cast<int16_t*>(block + t.actives)};
  for (size_t k = 0; k < vars; ++k) {
    // Slots within a part are packed without padding: with name_bytes 8, variable 2's name starts
    // 18 bytes into the names.
    tables.var_names[k] = block + t.names + k * (name_bytes + 1);
    tables.var_types[k] = block + t.types + k * TYPE_BYTES;
  }
  return tables;
}

void data_set_fill(DATA_SET* ds, int16_t kind, void* block, int var_count, int32_t obs_count,
                   int active_count, const VarTables& tables) {
  ds->kind = kind;
  // A data list's tables lie inside this block, so the table pointers stored below last only as
  // long as it does.
  ds->owned_block = block;
  ds->var_count = var_count;
  ds->obs_count = obs_count;
  ds->active_count = active_count;
  ds->first_obs = 1;
  ds->last_obs = obs_count;
  ds->type_length = 4;
  ds->active_vars = tables.active_vars;
  ds->var_names = tables.var_names;
  ds->field_length = tables.field_length;
  ds->var_types = tables.var_types;
  ds->field_position = nullptr;
  if (active_data_name != nullptr) active_data_name[0] = '\0';
}
