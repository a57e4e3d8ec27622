// Renders a Markdown file the way the preview does and prints how long it took:
//   bench_markdown FILE            bytes=N ms=X
// Reading the file is not timed; the text is decoded as the preview decodes it.

#include "preview/MarkdownRenderer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: bench_markdown FILE\n");
        return 2;
    }
    QFile file(arguments.at(1));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_markdown: cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    QElapsedTimer timer;
    timer.start();
    const QString html = MarkdownRenderer::render(QString::fromUtf8(bytes));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("bytes=%lld ms=%.1f\n", static_cast<long long>(bytes.size()), ms);
    return html.isEmpty() && !bytes.isEmpty() ? 1 : 0;
}
