// The real program, built for the tests that end it while its main thread is held: `PROGRAM
// FIFO [ARGUMENTS...]`, once its launch has opened its windows, writes FIFO.held and then opens
// FIFO for reading on the main thread, which waits there until a writer comes (for good when
// none does), as a blocking read of a network mount or a FIFO would hold it. Otherwise it runs as
// the program does with the remaining arguments. Only the tests build it.

#include "app/AppDelegate.h"
#include "app/ApplicationMain.h"

#include <QFile>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fputs("usage: tovrel_stuck_program FIFO [ARGUMENTS...]\n", stderr);
        return 2;
    }
    const QByteArray fifo = argv[1];
    std::vector<char *> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    return ApplicationMain::run(int(arguments.size() - 1), arguments.data(),
                                QStringLiteral(TOVREL_VERSION), [fifo](AppDelegate &delegate) {
                                    delegate.launchFinished = [fifo] {
                                        QFile held(QFile::decodeName(fifo + ".held"));
                                        if (held.open(QIODevice::WriteOnly))
                                            held.close();
                                        const int fd = ::open(fifo.constData(), O_RDONLY);
                                        if (fd >= 0)
                                            ::close(fd);
                                    };
                                });
}
