#pragma once

// Serves DNS queries on the relay's address and port until SIGTERM or SIGINT
// asks it to stop, then returns with every log line written that its reader
// takes, and the count of the others on standard error. It reads the build's
// settings and hands each part what it needs; a setting that cannot serve
// throws before anything is bound. An exception ends it too: a listening
// socket that cannot be bound or fails, or an allocation failure.
void serve();
