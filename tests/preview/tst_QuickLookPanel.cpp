// The Quick Look panel over real files: what its header says of the document it shows.

#include "PreviewTestMain.h"
#include "preview/FilePreviewController.h"
#include "preview/QuickLookPanel.h"

#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>

#include <cmath>

namespace
{
// A blank A4 page with a line of text in its middle: its edges are white, whatever is drawn.
void writePDF(const QString &path)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignCenter,
                     QStringLiteral("zoom"));
}

// The scale the view draws its first page at, read from what it paints: the width of the page
// on a row across its top, over the page's width in points at the screen's resolution. Zero
// when no page is drawn on that row.
double shownScale(QPdfView *view)
{
    const int y = view->documentMargins().top() + 4;
    const QImage shot = view->viewport()->grab().toImage();
    if (y >= shot.height())
        return 0;
    const QColor background = shot.pixelColor(0, y);
    int first = -1;
    int last = -1;
    for (int x = 0; x < shot.width(); ++x) {
        if (shot.pixelColor(x, y) != background) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    if (first < 0)
        return 0;
    const double points = view->document()->pagePointSize(0).width();
    return (last - first + 1) / (points * view->logicalDpiX() / 72.0);
}
} // namespace

class tst_QuickLookPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void zoomLabelReadsTheScaleShown_data();
    void zoomLabelReadsTheScaleShown();
};

// A PDF fitted to the width is drawn at the scale the panel's width gives it: the header's zoom
// reads that scale once the panel has its size, however small it opened (zooming out of the
// item's icon, or made larger afterwards).
void tst_QuickLookPanel::zoomLabelReadsTheScaleShown_data()
{
    QTest::addColumn<bool>("fromIcon");
    QTest::newRow("opened small, then made larger") << false;
    QTest::newRow("opened zooming out of the icon") << true;
}

void tst_QuickLookPanel::zoomLabelReadsTheScaleShown()
{
    QFETCH(bool, fromIcon);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("paper.pdf"));
    writePDF(file);
    const QUrl url = QUrl::fromLocalFile(file);
    QWidget owner;
    QuickLookPanel *panel = QuickLookPanel::shared();
    const auto close = qScopeGuard([panel] {
        panel->orderOut();
        panel->clearDataSource();
    });
    const QSize large(900, 700);
    panel->resize(fromIcon ? large : QSize(120, 90));
    panel->makeKeyAndOrderFront();
    QuickLookPanel::DataSource source{&owner, [url] { return QList<QUrl>{url}; }, {}, {}};
    if (fromIcon)
        source.sourceFrame = [panel](const QUrl &) { return QRect(panel->pos(), QSize(16, 16)); };
    panel->setDataSource(source);
    panel->reloadData();
    FilePreviewController *preview = panel->preview();
    QTRY_VERIFY(preview->pdfView() && preview->pdfView()->document()
                && preview->pdfView()->document()->status() == QPdfDocument::Status::Ready);
    QPdfView *view = preview->pdfView();
    QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    if (fromIcon)
        QVERIFY(!panel->zoomedFrom().isEmpty());
    else
        panel->resize(large);
    QTRY_COMPARE(panel->size(), large);

    // What the header shows, not what it would show if asked now.
    QToolButton *label = preview->headerButton(QStringLiteral("resetZoom:"));
    QVERIFY(label);
    const auto labelReadsTheScale = [&] {
        const double shown = shownScale(view);
        const double percent = QStringView(label->text()).chopped(1).toDouble();
        // The page is drawn a whole number of pixels wide, the label a whole percent.
        return shown > 0 && std::abs(percent - shown * 100) <= 1.0;
    };
    QTRY_VERIFY2(labelReadsTheScale(),
                 qPrintable(label->text() + " shown at " + QString::number(shownScale(view) * 100)
                            + "%"));
    // Well above the panel's first size: a label left at that size read a few percent.
    QVERIFY2(shownScale(view) > 0.8, qPrintable(QString::number(shownScale(view))));
}

TOVREL_PREVIEW_TEST_MAIN(tst_QuickLookPanel)
#include "tst_QuickLookPanel.moc"
