#pragma once

// Serves DNS queries on UDP port 5555 until an exception ends the loop:
// a failure of the listening socket, or an allocation failure.
[[noreturn]] void serve();
