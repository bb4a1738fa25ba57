#pragma once

#include <QFile>
#include <QString>

#if defined(_WIN32)

// Windows has no second user a test could become, nor POSIX modes: the
// tests of refused writes skip themselves there (QSKIP) and never reach
// these.
class Unprivileged
{
public:
    Unprivileged() {}
};
inline void makeReadOnlyFolder(const QString &) {}

#else

#include <sys/types.h>
#include <unistd.h>

// Root writes wherever it likes. For the time this object lives, a test run
// as root acts as "nobody", so that a folder without write permission
// refuses writes as it does for an operator.
class Unprivileged
{
public:
    Unprivileged()
    {
        if (geteuid() == 0) {
            m_wasRoot = true;
            if (setegid(65534) != 0 || seteuid(65534) != 0)
                m_wasRoot = false;
        }
    }
    ~Unprivileged()
    {
        if (m_wasRoot) {
            if (seteuid(0) != 0 || setegid(0) != 0)
                std::abort();
        }
    }
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;

private:
    bool m_wasRoot = false;
};

// Makes `folder` readable but not writable by anyone but root, and its
// parents passable, so that "nobody" can look into it.
inline void makeReadOnlyFolder(const QString &folder)
{
    QFile::setPermissions(
        folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

#endif
