#pragma once

#include "cli/CliOptions.h"

// framehaul-get's exit statuses.
namespace ExitStatus {
constexpr int Done = 0;       // every result listed; every photo saved or skipped
constexpr int Incomplete = 1; // a photo failed, or the run ended early
constexpr int Usage = 2;      // bad usage, or the first search failed
constexpr int Interrupted = 130;
} // namespace ExitStatus

// Runs a parsed command on the running QCoreApplication's event loop, to its
// end; its exit status. Results go to standard output, the rest to standard error.
int RunCommand(const TCliOptions& Options);
