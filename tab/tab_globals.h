// tab_globals.h - the TAB module's globals: fixed-size tables filled by the
// steps of a run, and the cell arrays of the pass.
#pragma once
#include <cstdint>

#include "hostlink/hostlink.h"
#include "tab/tab.h"

// ---- Driver (driver.cpp) ------------------------------------------------------
extern DATA_SET tab_data;  // the run's one data set

// ---- Classifiers (classifiers.cpp) -------------------------------------------
extern int classifier_count;
extern char variables_text[LINE_BYTES];
extern char* classifier_names[MAX_CLASSIFIERS + 1];
extern int16_t classifier_vars[MAX_CLASSIFIERS];
extern int16_t label_skip[MAX_CLASSIFIERS];
extern int16_t class_counts[MAX_CLASSIFIERS];
extern int16_t label_first[MAX_CLASSIFIERS];
extern char* class_labels[MAX_CLASS_ENTRIES];
extern char* class_texts[MAX_CLASS_ENTRIES];
extern double class_limits[MAX_CLASS_ENTRIES];
extern char class_text_space[CLASS_TEXT_BYTES];

// ---- WEIGHT and CELL (options.cpp) -------------------------------------------
extern int weight_var;
extern int cell_var;
extern char cell_mask[32];
extern int cell_stat;

// ---- Cells and the pass (frequencies.cpp) ------------------------------------
extern uint32_t cell_strides[MAX_CLASSIFIERS];
extern uint32_t number_of_cells;
extern int16_t case_classes[MAX_CLASSIFIERS];
extern uint32_t* cell_counts;
extern double* cell_sums;
extern double* cell_squares;
extern double* cell_weights;  // with CELL and WEIGHT: per cell the exact sum of the weights
extern uint32_t n_total;
extern uint32_t n_missing;
