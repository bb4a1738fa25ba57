#pragma once

#if defined(_WIN32)

// Windows caps no file's size for a process: the tests of a full disk skip
// themselves there (QSKIP) and never reach this.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(long long) {}
};

#else

#include <csignal>
#include <sys/resource.h>

// For the time this object lives, the system refuses to let any file of
// this process grow beyond `bytes`, as a full disk would (the write fails
// with EFBIG instead of the process being signalled).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit small = m_old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = nullptr;
};

#endif
