// control-gui-bench's trend rows: the trend dock on top of the bound widgets,
// and the memory of a day of history.
#pragma once

#include "gui_load.h"
#include "table.h"

namespace bench {

// Adds the rows: GUI lag p99 and GUI thread CPU with the trend open on
// `params` parameters (subscribed at 50 ms, 20 Hz) against the same load
// without it; and the memory of 24 h of 20 parameters at 10 Hz.
void add_trend_rows(context& ctx, gui_load& load, int params, double warmup, double window);
void add_trend_memory_row(context& ctx);

} // namespace bench
