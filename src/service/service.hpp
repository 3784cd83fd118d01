#pragma once

// Serves DNS queries on the built-in address and port until SIGTERM or SIGINT
// asks it to stop, then returns with every log line written that its reader
// takes, and the count of the others on standard error. An exception
// ends it too: a listening socket that cannot be bound or fails, or an
// allocation failure.
void serve();
