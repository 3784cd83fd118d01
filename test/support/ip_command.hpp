#pragma once

#include <string>
#include <vector>

// Runs iproute2's `ip` with `arguments` in the caller's network namespace and
// returns its exit status; throws when it does not exit within 5 seconds.
int run_ip(const std::vector<std::string>& arguments);
