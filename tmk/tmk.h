// tmk.h - the data tool: creating data files from CSV, writing them out as
// CSV, and showing what a data file (or a matrix file) holds.
//
// Each command takes the arguments after its own name and returns the exit
// status: 0 done, 1 failed (a message on standard error), 2 wrong usage.
#pragma once
#include <string>

int tmk_import(int argc, char** argv);   // FILE DATAFILE [--type NAME=T]... [--narrow]
int tmk_export(int argc, char** argv);   // DATAFILE [--to OUT]
int tmk_info(int argc, char** argv);     // DATAFILE (or a matrix file)
int tmk_matrix(int argc, char** argv);   // CSV MATFILE
int tmk_info_matrix(const char* path);

// A data-file name as the reading side builds it: ".TMK" is appended when
// none of the last four characters of the name is a ".".
std::string tmk_file_name(const std::string& name);

// Starts the module library on a host of its own inside this process (an
// empty edit field, coded errors, data files found in directory dir), so that
// the data-set door can be used.  Called once per run.
void tmk_start_host(const std::string& dir);
// What the last failure of the door reported: the coded text's message, or
// the messages shown on the screen.
std::string tmk_host_failure();
