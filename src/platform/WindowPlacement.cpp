#include "WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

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

// The frame a window manager has given `window`, when it has given one.
QMargins framedMargins(const QWindow *window)
{
    return window && window->handle() ? window->frameMargins() : QMargins();
}

} // namespace

QMargins WindowPlacement::frameMargins(const QWidget *window)
{
    // A window manager frames the windows of one kind alike.
    const QWindow *own = window->windowHandle();
    const QMargins margins = framedMargins(own);
    if (!margins.isNull())
        return margins;
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    for (const QWindow *other : windows) {
        if (other == own || !other->isVisible()
            || (other->flags() & Qt::WindowType_Mask) != Qt::Window)
            continue;
        const QMargins others = framedMargins(other);
        if (!others.isNull())
            return others;
    }
    return {};
}

namespace
{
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
        watchNativeWindow();
        placeNow();
    }

    bool isKeeping() const { return m_timer.isActive(); }

    // The native window, made when the window first shows. Its exposure tells when the window
    // manager has framed it: a window manager that leaves the content where it was asked for
    // changes no geometry then, so no move or resize would tell.
    void watchNativeWindow()
    {
        QWindow *native = m_window->windowHandle();
        if (!native || native == m_native)
            return;
        if (m_native)
            m_native->removeEventFilter(this);
        m_native = native;
        native->installEventFilter(this);
    }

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
        if (m_native && watched == m_native) {
            // After the exposure is handled, not from inside it.
            if (event->type() == QEvent::Expose && m_timer.isActive())
                QMetaObject::invokeMethod(this, [this] { placeNow(); }, Qt::QueuedConnection);
            return QObject::eventFilter(watched, event);
        }
        if (watched != m_window || m_placing)
            return QObject::eventFilter(watched, event);
        const QEvent::Type type = event->type();
        if (type == QEvent::Show)
            watchNativeWindow();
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
        if (m_placing || !m_window || !m_window->isVisible() || !m_timer.isActive())
            return;
        m_placing = true;
        WindowPlacement::place(m_window, m_window->geometry());
        m_placing = false;
    }

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_native;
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

QRect WindowPlacement::newFrame(const QSize &size, const QSize &minimum,
                                const std::optional<QRect> &inFront, const QList<QRect> &areas,
                                qsizetype primary)
{
    if (areas.isEmpty())
        return QRect(QPoint(0, 0), size);
    if (!inFront) {
        QRect frame(QPoint(0, 0), size);
        frame.moveCenter(areas.at(std::clamp<qsizetype>(primary, 0, areas.size() - 1)).center());
        return placed(frame, minimum, areas, primary);
    }
    // The step a window manager's own cascade takes: the title bar of the window behind shows.
    constexpr int step = 22;
    const qsizetype screen = screenIndex(*inFront, areas, primary);
    const QRect area = areas.at(screen);
    QRect frame(inFront->topLeft() + QPoint(step, step), size);
    if (!area.contains(frame))
        frame.moveTopLeft(area.topLeft());
    return placed(frame, minimum, {area}, 0);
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
    // By its content, before and after the window manager frames it (see the header).
    window->setGeometry(content);
}

void WindowPlacement::placeNewWindow(QWidget *window, const QWidget *inFront)
{
    qsizetype primary = 0;
    const QList<QRect> areas = availableAreas(&primary);
    const QMargins margins = frameMargins(window);
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint())
                              .grownBy(margins);
    const std::optional<QRect> front = inFront && inFront->isVisible()
        ? std::optional<QRect>(inFront->frameGeometry())
        : std::nullopt;
    const QRect frame = newFrame(window->size().grownBy(margins), minimum, front, areas, primary);
    place(window, frame.marginsRemoved(margins));
    keepOnScreen(window);
}

void WindowPlacement::placeNewWindowAt(QWidget *window, const QPoint &frameTopLeft)
{
    const QMargins margins = frameMargins(window);
    place(window, QRect(frameTopLeft + QPoint(margins.left(), margins.top()), window->size()));
    keepOnScreen(window);
}

void WindowPlacement::placeRestoredWindow(QWidget *window, const QRect &geometry)
{
    place(window, geometry);
    keepOnScreen(window);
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
