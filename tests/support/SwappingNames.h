#pragma once

// A hostile neighbour: while it lives, a thread of its own exchanges two names of a folder in a
// loop (renameat2 with RENAME_EXCHANGE, atomic), so that one name stands in turn for a file of the
// folder and for a link to a file outside, as a user who can write in the folder would do to slip
// the outside file past a check made by name before the open.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>

class SwappingNames
{
public:
    SwappingNames(const QString &first, const QString &second)
        : m_first(QFile::encodeName(first))
        , m_second(QFile::encodeName(second))
        , m_thread([this] {
            while (!m_stop)
                ::renameat2(AT_FDCWD, m_first.constData(), AT_FDCWD, m_second.constData(),
                            RENAME_EXCHANGE);
        })
    {
    }
    ~SwappingNames()
    {
        m_stop = true;
        m_thread.join();
    }
    SwappingNames(const SwappingNames &) = delete;
    SwappingNames &operator=(const SwappingNames &) = delete;

private:
    const QByteArray m_first;
    const QByteArray m_second;
    std::atomic<bool> m_stop = false;
    std::thread m_thread; // last: starts once the names are set
};
