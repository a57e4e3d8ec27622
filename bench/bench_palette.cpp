// bench_palette: the palette model over 10,000 indexed files, 5,000 remembered folders and the
// whole main menu, typing 20 queries of 1 to 8 letters (Latin and Japanese) one key at a time.
// Every key recomputes the results synchronously, so the slowest key is what a user waits for.
// Runs in a private temporary home. Prints: keystrokes=N max_keystroke_ms=X mean_keystroke_ms=Y

#include "app/MainMenu.h"
#include "palette/CommandCatalog.h"
#include "palette/FolderHistory.h"
#include "palette/PaletteModel.h"
#include "platform/ActionResponder.h"
#include "platform/MenuModel.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace
{
// Answers every command, so the whole menu is offered.
class EveryCommand : public QWidget, public ActionResponder
{
public:
    bool respondsToAction(const QString &) const override { return true; }
    void performAction(const QString &, QAction *) override {}
};

const QStringList words{"src", "docs", "design", "photos", "2024", "invoice", "test", "build",
                        "assets", "notes", "release", "backup", "写真", "書類", "ダウンロード",
                        "仕事", "旅行", "会議", "資料", "音楽"};

QString randomPath(QRandomGenerator &random, int depth)
{
    QString path;
    for (int i = 0; i < depth; ++i)
        path += words.at(random.bounded(qsizetype(words.size()))) + QString::number(random.bounded(40)) + u'/';
    return path;
}
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
    qputenv("TOVREL_TAGS_PATH", QFile::encodeName(home.filePath("tags.json")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // 10,000 files and folders below the current folder.
    QRandomGenerator random(7);
    const QString current = home.filePath("work");
    int made = 0;
    while (made < 10000) {
        const QString folder = current + u'/' + randomPath(random, 1 + random.bounded(4));
        QDir().mkpath(folder);
        for (int i = 0; i < 8 && made < 10000; ++i, ++made) {
            QFile file(folder + words.at(random.bounded(qsizetype(words.size())))
                       + QStringLiteral("_%1.txt").arg(made));
            file.open(QIODevice::WriteOnly);
        }
    }

    // 5,000 remembered folders.
    FolderHistory history(home.filePath("history.sqlite"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 5000; ++i)
        history.visit(QUrl::fromLocalFile(home.path() + u'/' + randomPath(random, 2 + random.bounded(4))
                                          + QString::number(i)),
                      now.addSecs(-random.bounded(2'000'000)));

    // A few tags.
    for (const char *name : {"仕事", "重要", "あとで読む", "Review", "Archive"})
        TagStore::shared()->createTag(QString::fromUtf8(name));

    std::unique_ptr<MenuModel> menu = MainMenu::build();
    // Commands are listed for a window on screen only, as the user's palette is.
    EveryCommand window;
    window.resize(400, 300);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "bench_palette: the window did not show\n");
        return 1;
    }
    const QList<PaletteCommand> commands = CommandCatalog::collect(menu.get(), &window);

    // Read once in the background before typing starts, as by the time a user types.
    const qsizetype remembered = QCoro::waitFor(history.entries()).size();

    PaletteModel model(commands, QUrl::fromLocalFile(current), &history, {});
    QSignalSpy read(&model, &PaletteModel::currentFolderRead);
    read.wait(10000);
    model.setQuery(QStringLiteral("@"));
    while (model.isIndexingFiles())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const QStringList queries{"d", "docs", "design12", "photos", "invoice", "ダウンロード", "写真",
                              "書類の", "shashin", "kaigi", ">copy", ">コピー", ">sort", ">pane",
                              "@src", "@notes_12", "@写真", "@2024rel", "#shigoto", "#rev"};
    double worst = 0;
    double total = 0;
    int keystrokes = 0;
    QString worstKey;
    for (const QString &query : queries) {
        model.setQuery(QString());
        for (qsizetype length = 1; length <= query.size(); ++length) {
            const QString typed = query.left(length);
            QElapsedTimer timer;
            timer.start();
            model.setQuery(typed);
            const double ms = timer.nsecsElapsed() / 1e6;
            total += ms;
            ++keystrokes;
            if (ms > worst) {
                worst = ms;
                worstKey = typed;
            }
        }
    }
    std::printf("keystrokes=%d max_keystroke_ms=%.2f mean_keystroke_ms=%.2f slowest=\"%s\" "
                "commands=%lld indexed=%lld history=%lld\n",
                keystrokes, worst, total / keystrokes, worstKey.toUtf8().constData(),
                static_cast<long long>(commands.size()),
                static_cast<long long>(model.fileIndex() ? model.fileIndex()->size() : 0),
                static_cast<long long>(remembered));
    return 0;
}
