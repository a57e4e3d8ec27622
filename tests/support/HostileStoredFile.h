#pragma once

// What may stand in the place of a file the program keeps (settings, tags, a journal, the folder
// history): a FIFO with no writer, which holds a plain read for good; a link to /dev/zero, which
// feeds a plain read without end; and a file larger than its reader's cap that is otherwise
// well-formed, so that only the cap refuses it. Each row of a test's table names one by its kind.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HostileStoredFile
{

inline const QString fifo = QStringLiteral("FIFO");
inline const QString endless = QStringLiteral("link to /dev/zero");
inline const QString oversized = QStringLiteral("larger than the cap");

// The three kinds as rows of a `kind` column (a QString).
inline void addRows()
{
    QTest::addColumn<QString>("kind");
    for (const QString &kind : {fifo, endless, oversized})
        QTest::newRow(qPrintable(kind)) << kind;
}

// Makes `kind` at `path`. For `oversized`, `document` followed by blanks up to `limit` + 1
// bytes: what a reader without a cap would take in as it is.
inline bool make(const QString &kind, const QString &path, qint64 limit = 0,
                 const QByteArray &document = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    if (kind == fifo)
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (kind == endless)
        return QFile::link(QStringLiteral("/dev/zero"), path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 blanks = limit + 1 - document.size();
    if (blanks < 0 || file.write(document) != document.size())
        return false;
    const QByteArray chunk(1 << 20, ' ');
    for (qint64 left = blanks; left > 0; left -= chunk.size()) {
        const qint64 piece = std::min<qint64>(left, chunk.size());
        if (file.write(chunk.constData(), piece) != piece)
            return false;
    }
    return true;
}

// Whether what was made is still in place (moved aside or not): a FIFO is still a FIFO, the link
// still leads to /dev/zero, the large file keeps its size.
inline bool isIntact(const QString &kind, const QString &path, qint64 limit = 0)
{
    const QFileInfo info(path);
    if (kind == endless)
        return info.isSymLink() && info.symLinkTarget() == QLatin1String("/dev/zero");
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    if (kind == fifo)
        return S_ISFIFO(status.st_mode);
    return S_ISREG(status.st_mode) && status.st_size == limit + 1;
}

// Counts the readers that open a FIFO and wait there (a plain open of a FIFO waits for a writer,
// for good when none comes), and lets each go at once by opening the other end and closing it,
// so that a test of a reader that must never open it sees the fault instead of hanging. Polls
// from a thread of its own until destroyed. Paths that are no FIFO are left alone.
class FifoReaders
{
public:
    explicit FifoReaders(const QStringList &paths)
    {
        for (const QString &path : paths) {
            struct stat status;
            const QByteArray native = QFile::encodeName(path);
            if (::lstat(native.constData(), &status) == 0 && S_ISFIFO(status.st_mode))
                m_native.append(native);
        }
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                for (const QByteArray &path : std::as_const(m_native)) {
                    // Opening the writing end without waiting succeeds only while a reader has
                    // the FIFO open.
                    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        ++m_count;
                        ::close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~FifoReaders()
    {
        m_stop = true;
        m_thread.join();
    }
    FifoReaders(const FifoReaders &) = delete;
    FifoReaders &operator=(const FifoReaders &) = delete;

    // How many times a reader was found holding one of the FIFOs.
    int count() const { return m_count.load(); }

private:
    QList<QByteArray> m_native;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_count = 0;
    std::thread m_thread;
};

} // namespace HostileStoredFile
