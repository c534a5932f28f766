// The scheduling priority of the calling thread. Any thread, for itself.
#pragma once

namespace platform {

// Puts the calling thread at the lowest priority the system gives ordinary threads (it runs
// when nothing else wants the processor). False when the system refused.
bool lowerCurrentThreadPriority();

}  // namespace platform
