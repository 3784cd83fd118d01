#pragma once

#include <string>
#include <string_view>

#include "vorn/std/logging.hpp"

// Appends `text`, log lines at `level`, to `out` as they go to an output:
// unchanged, or for the journal (`journal`) with each line's priority first
// ("<4>" for a warning, as syslog numbers them) and without terminal escape
// sequences, so that no ESC byte reaches it.
void append_log_text(std::string& out, std::string_view text, vorn::logging::log_level level,
                     bool journal);
