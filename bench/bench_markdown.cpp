// Renders a file the way the preview does and prints how long it took and how much memory the
// rendering took at its peak (growth of the process's peak resident size while rendering):
//   bench_markdown FILE            bytes=N ms=X peakMB=Y page=P
//   bench_markdown --csv FILE      the same for a CSV file
//   bench_markdown --hostile       makes the hostile inputs in a temporary folder and renders
//                                  each in a process of its own: NAME bytes=N ms=X peakMB=Y page=P
// Reading the file is not timed; the text is decoded, parsed, rendered and wrapped in its page as
// the preview does it (the page's UTF-8 bytes are what it writes and serves).

#include "preview/CSVRenderer.h"
#include "preview/MarkdownRenderer.h"
#include "preview/PreviewPage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>

namespace
{

// The rows a CSV page shows, as the preview asks for them: the header and 1999 data rows.
constexpr qsizetype csvRowLimit = 2000;

long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray page(const QByteArray &bytes, const QString &name, bool csv)
{
    QString body;
    if (csv) {
        const QString text = CSVRenderer::decode(bytes);
        CSVRenderer::Table table;
        table.delimiter = CSVRenderer::delimiter(text, name.mid(name.lastIndexOf(u'.') + 1));
        table.rows = CSVRenderer::parse(text, table.delimiter, csvRowLimit + 1);
        table.truncated = table.rows.size() == csvRowLimit + 1;
        if (table.truncated)
            table.rows.removeLast();
        body = CSVRenderer::render(table);
    } else {
        body = MarkdownRenderer::render(QString::fromUtf8(bytes));
    }
    return PreviewPage::html(body, QStringLiteral("tovrel-preview://bench/folder/"), name,
                             QStringLiteral("#0A84FF"), csv, PreviewPage::Appearance::light,
                             QStringLiteral("#FFFFFF"))
        .toUtf8();
}

int renderFile(const QString &path, bool csv)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_markdown: cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    const long before = peakKilobytes();
    QElapsedTimer timer;
    timer.start();
    const QByteArray html = page(bytes, path.mid(path.lastIndexOf(u'/') + 1), csv);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const double peakMB = double(peakKilobytes() - before) / 1024.0;
    std::printf("bytes=%lld ms=%.1f peakMB=%.1f page=%lld\n", static_cast<long long>(bytes.size()),
                ms, peakMB, static_cast<long long>(html.size()));
    return html.isEmpty() ? 1 : 0;
}

struct Hostile
{
    const char *name;
    QByteArray bytes;
};

// Files whose rows are padded to a width that only one row or the header has.
QList<Hostile> hostileInputs()
{
    QByteArray shortRows;
    for (int row = 0; row < 1999; ++row)
        shortRows += "x\n";
    QByteArray fewRows;
    for (int row = 0; row < 1800; ++row)
        fewRows += "1\n";
    QByteArray markdownRows;
    for (int row = 0; row < 2000; ++row)
        markdownRows += "|x|\n";
    return {
        // 2000 short rows and, second, one row of 100,000 commas (104 KB).
        {"wide-row.csv", "n\n" + QByteArray(100000, ',') + '\n' + shortRows},
        // One row of 5,000 commas over short rows (9 KB).
        {"wide-header.csv", QByteArray(5000, ',') + '\n' + fewRows},
        // The same two shapes as Markdown tables: rows are padded to the header's width.
        {"wide-header.md", '|' + QByteArray(100000, '|') + "\n|-|\n" + markdownRows},
        {"wide-header-short.md", '|' + QByteArray(5000, '|') + "\n|-|\n" + markdownRows},
    };
}

int renderHostile(const QString &program)
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "bench_markdown: no temporary folder\n");
        return 1;
    }
    int status = 0;
    for (const Hostile &input : hostileInputs()) {
        const QString path = folder.filePath(QString::fromLatin1(input.name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(input.bytes) != input.bytes.size())
            return 1;
        file.close();
        const bool csv = path.endsWith(QLatin1String(".csv"));
        // Each in a process of its own, so that the peak is this input's alone.
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, csv ? QStringList{QStringLiteral("--csv"), path} : QStringList{path});
        child.waitForFinished(-1);
        std::printf("%-22s %s", input.name, child.readAllStandardOutput().constData());
        std::fflush(stdout);
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("--hostile"))
        return renderHostile(QCoreApplication::applicationFilePath());
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--csv"))
        return renderFile(arguments.at(2), true);
    if (arguments.size() == 2 && !arguments.at(1).startsWith(QLatin1String("--")))
        return renderFile(arguments.at(1), false);
    std::fprintf(stderr, "usage: bench_markdown FILE | --csv FILE | --hostile\n");
    return 2;
}
