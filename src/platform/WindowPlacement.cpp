#include "WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace
{
qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * qint64(common.height());
}

// Which of `areas` a frame belongs on: the one it covers most, else `primary`.
qsizetype screenIndex(const QRect &frame, const QList<QRect> &areas, qsizetype primary)
{
    qsizetype best = -1;
    qint64 most = 0;
    for (qsizetype i = 0; i < areas.size(); ++i) {
        const qint64 covered = overlap(frame, areas.at(i));
        if (covered > most) {
            most = covered;
            best = i;
        }
    }
    if (best >= 0)
        return best;
    return std::clamp<qsizetype>(primary, 0, areas.size() - 1);
}

// One coordinate of a span `length` long that starts at `start`, moved inside [low, high): its
// start wins when the span is longer than that.
int fitted(int start, int length, int low, int high)
{
    qint64 at = start;
    if (at + length > high)
        at = qint64(high) - length;
    if (at < low)
        at = low;
    return int(at);
}

QList<QRect> availableAreas(qsizetype *primary)
{
    QList<QRect> areas;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        areas.append(screen->availableGeometry());
    *primary = std::max<qsizetype>(0, screens.indexOf(QGuiApplication::primaryScreen()));
    return areas;
}

// The decorations around the window's content, as far as the window manager has told them.
QMargins frameMargins(const QWidget *window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(std::max(0, inner.left() - outer.left()),
                    std::max(0, inner.top() - outer.top()),
                    std::max(0, outer.right() - inner.right()),
                    std::max(0, outer.bottom() - inner.bottom()));
}

// What placing remembers of one window: whether it is being kept on screen, and where it stood
// before its content grew it. A child of the window.
class Keeper final : public QObject
{
public:
    explicit Keeper(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("WindowPlacementKeeper"));
        m_timer.setSingleShot(true);
        window->installEventFilter(this);
    }

    static Keeper *of(QWidget *window)
    {
        if (!window)
            return nullptr;
        auto *keeper = window->findChild<Keeper *>(QStringLiteral("WindowPlacementKeeper"),
                                                   Qt::FindDirectChildrenOnly);
        return keeper ? keeper : new Keeper(window);
    }

    void keep(int milliseconds)
    {
        m_timer.start(milliseconds);
        placeNow();
    }

    bool isKeeping() const { return m_timer.isActive(); }

    void rememberBeforeGrowth()
    {
        if (!m_before && m_window->isVisible()) {
            m_before = m_window->geometry();
            m_positionHolds = true;
        }
    }

    void giveBack()
    {
        if (!m_before || !m_window->isVisible())
            return;
        if (QLayout *layout = m_window->layout())
            layout->activate(); // the minimum of what the content needs now
        const QSize minimum = m_window->minimumSize().expandedTo(m_window->minimumSizeHint());
        const QRect now = m_window->geometry();
        const QSize wanted = m_before->size().expandedTo(minimum).boundedTo(now.size());
        QRect geometry(now.topLeft(), wanted);
        if (wanted == m_before->size()) {
            if (m_positionHolds)
                geometry.moveTopLeft(m_before->topLeft());
            m_before.reset();
        }
        if (geometry == now)
            return;
        m_timer.start(keepingMilliseconds);
        m_placing = true;
        WindowPlacement::place(m_window, geometry);
        m_placing = false;
    }

    static constexpr int keepingMilliseconds = 2000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || m_placing)
            return QObject::eventFilter(watched, event);
        const QEvent::Type type = event->type();
        if (m_timer.isActive()) {
            if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show)
                placeNow();
        } else if (type == QEvent::Resize) {
            m_before.reset(); // the user chose this size
        } else if (type == QEvent::Move) {
            m_positionHolds = false;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void placeNow()
    {
        // Placing moves the window, which comes back here: once is enough.
        if (m_placing || !m_window || !m_window->isVisible())
            return;
        m_placing = true;
        WindowPlacement::place(m_window, m_window->geometry());
        m_placing = false;
    }

    QPointer<QWidget> m_window;
    QTimer m_timer;
    bool m_placing = false;
    std::optional<QRect> m_before;
    bool m_positionHolds = false;
};
} // namespace

QRect WindowPlacement::placed(const QRect &frame, const QSize &minimum, const QList<QRect> &areas,
                              qsizetype primary)
{
    if (areas.isEmpty())
        return frame;
    const QRect area = areas.at(screenIndex(frame, areas, primary));
    const QSize least = minimum.expandedTo(QSize(1, 1));
    const QSize size = frame.size().expandedTo(least).boundedTo(area.size()).expandedTo(least);
    const int left = fitted(frame.left(), size.width(), area.left(), area.left() + area.width());
    const int top = fitted(frame.top(), size.height(), area.top(), area.top() + area.height());
    return QRect(QPoint(left, top), size);
}

QScreen *WindowPlacement::screenFor(const QRect &frame)
{
    qsizetype primary = 0;
    const QList<QRect> areas = availableAreas(&primary);
    if (areas.isEmpty())
        return nullptr;
    return QGuiApplication::screens().value(screenIndex(frame, areas, primary));
}

void WindowPlacement::place(QWidget *window, const QRect &geometry)
{
    qsizetype primary = 0;
    const QList<QRect> areas = availableAreas(&primary);
    const QMargins margins = frameMargins(window);
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint())
                              .grownBy(margins);
    const QRect frame = placed(geometry.marginsAdded(margins), minimum, areas, primary);
    const QRect content = frame.marginsRemoved(margins);
    if (content == window->geometry())
        return;
    // Placed by its frame: a window not shown yet has no decorations to count, and the window
    // manager puts its title bar at that corner rather than above it.
    window->resize(content.size());
    window->move(frame.topLeft());
}

void WindowPlacement::keepOnScreen(QWidget *window, int milliseconds)
{
    if (Keeper *keeper = Keeper::of(window))
        keeper->keep(milliseconds);
}

void WindowPlacement::rememberGeometryBeforeGrowth(QWidget *window)
{
    if (Keeper *keeper = Keeper::of(window))
        keeper->rememberBeforeGrowth();
}

void WindowPlacement::giveBackGrowth(QWidget *window)
{
    if (Keeper *keeper = Keeper::of(window))
        keeper->giveBack();
}

bool WindowPlacement::isKeptOnScreen(QWidget *window)
{
    const Keeper *keeper = Keeper::of(window);
    return keeper && keeper->isKeeping();
}
