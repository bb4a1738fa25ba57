#pragma once

namespace platform {

// The program's last step, once its windows and its application object are
// gone and every file it writes is closed: returns the exit code for main()
// to return, or on Windows ends the process with it at once.
//
// On Windows the libraries' own ends are skipped there. A QThread's wait()
// returns once the thread's function has ended, before the system thread
// has left its exit code (the C++ runtime's thread-local destructors, run
// under a lock of that runtime). The process's exit then ends such a thread
// where it stands, and the runtime's own end (libstdc++-6.dll's
// DLL_PROCESS_DETACH) waits for that lock for ever: under Wine, one start
// in two ended so, the window gone and the process left holding the
// journal's lock and the serial port. Nothing is left to do then that an
// end by TerminateProcess could lose.
int endProcess(int code);

} // namespace platform
