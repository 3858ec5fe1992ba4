#pragma once
// A terminal's output: kept, decoded and handed to its followers, its screen
// model, the reader's pace, the saved transcripts and the title taken from the
// first request.

#include "terminals/output/output_feed.hpp"
#include "terminals/output/terminal_output.hpp"
#include "terminals/output/terminal_screen.hpp"
#include "terminals/output/transcripts.hpp"
