#pragma once

// Serves DNS queries on the built-in address and port until an exception
// ends the loop: a failure of the listening socket, or an allocation failure.
[[noreturn]] void serve();
