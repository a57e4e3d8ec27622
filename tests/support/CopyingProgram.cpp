// The real program, built for the tests that end it while a copy runs: `PROGRAM SOURCE FOLDER
// [ARGUMENTS...]` starts, once its launch has opened its windows, a copy of SOURCE into FOLDER as
// a paste would, and otherwise runs as the program does with the remaining arguments. Paths are
// taken as bytes. Only the tests build it.

#include "app/AppDelegate.h"
#include "app/ApplicationMain.h"
#include "operations/FileOperationManager.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fputs("usage: tovrel_copying_program SOURCE FOLDER [ARGUMENTS...]\n", stderr);
        return 2;
    }
    const QString source = FileSystem::decodePath(argv[1], qsizetype(std::strlen(argv[1])));
    const QString folder = FileSystem::decodePath(argv[2], qsizetype(std::strlen(argv[2])));
    // The program sees its own name and the arguments after the two paths.
    std::vector<char *> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 3, argv + argc);
    arguments.push_back(nullptr);
    return ApplicationMain::run(int(arguments.size() - 1), arguments.data(),
                                QStringLiteral(TOVREL_VERSION),
                                [source, folder](AppDelegate &delegate) {
                                    delegate.launchFinished = [source, folder] {
                                        FileOperationManager::shared()->transfer(
                                            {QUrl::fromLocalFile(source)},
                                            QUrl::fromLocalFile(folder),
                                            FileOperationManager::TransferMode::copy,
                                            QApplication::activeWindow());
                                    };
                                });
}
