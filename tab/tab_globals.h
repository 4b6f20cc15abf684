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
extern char* classifier_names[MAX_CLASSIFIERS + 1];  // the words of variables_text
extern CLASSIFIER tab_classifiers[MAX_CLASSIFIERS];
// The class entries of all classifiers, one after another (a classifier's
// from its first_entry on): label, text and, for limits, the value.
extern char* class_labels[MAX_CLASS_ENTRIES];
extern char* class_texts[MAX_CLASS_ENTRIES];
extern double class_limits[MAX_CLASS_ENTRIES];
extern char class_text_space[CLASS_TEXT_BYTES];

// ---- WEIGHT and CELL (options.cpp) -------------------------------------------
extern int weight_var;
extern int cell_var;
extern char cell_mask[32];
extern int cell_stat;  // 0 FMS, 1 SUM, 2 FSUM

// ---- Cells and the pass (cells.cpp, pass.cpp) -----------------------------------
extern uint32_t cell_strides[MAX_CLASSIFIERS];
extern uint32_t number_of_cells;
extern int16_t case_classes[MAX_CLASSIFIERS];
extern uint32_t* cell_counts;
extern double* cell_sums;
extern double* cell_squares;
extern double* cell_weights;     // with WEIGHT: per cell the exact sum of the weights
extern double weight_total;      // with WEIGHT: the exact sum of the weights counted in N
extern bool weights_fractional;  // with WEIGHT: a weight counted was not a whole number
extern uint32_t n_total;
extern uint32_t n_missing;
