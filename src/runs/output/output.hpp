#pragma once
// Following a launched run: the output pump, the cleaning and storing of what
// it reads, and the moment the run stops having an agent.

#include "runs/output/run_end_signal.hpp"
#include "runs/output/run_output_pump.hpp"
