#pragma once

#include <string>

// Skips the running test because of `reason`; under CI, where every test must
// really run, fails it instead. The caller returns right after.
void skip_or_fail(const std::string& reason);
