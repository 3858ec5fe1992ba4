#pragma once
// What the front end reads of a run: its output and events a page at a time,
// its folders and its files.

#include "runs/views/run_file_views.hpp"
