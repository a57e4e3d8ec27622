#include "ActionRouter.h"

#include "ActionResponder.h"
#include "Beep.h"
#include "KeyboardFocus.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

namespace
{
const char kActionProperty[] = "tovrelAction";
const char kOwnTitleProperty[] = "tovrelOwnTitle";

QHash<const QWidget *, ActionResponder *> &registry()
{
    static QHash<const QWidget *, ActionResponder *> responders;
    return responders;
}

QList<ActionResponder *> &applicationResponders()
{
    static QList<ActionResponder *> responders;
    return responders;
}

// The edit actions of the standard text and list widgets, so that a field being edited answers
// cut:, copy:, paste: and selectAll: before the pane behind it does.
class StandardWidgetResponder final : public ActionResponder
{
public:
    explicit StandardWidgetResponder(QWidget *widget)
        : m_widget(widget)
    {
    }

    static bool handles(QWidget *widget)
    {
        return qobject_cast<QLineEdit *>(widget) || qobject_cast<QTextEdit *>(widget)
            || qobject_cast<QPlainTextEdit *>(widget) || qobject_cast<QAbstractItemView *>(widget);
    }

    bool respondsToAction(const QString &action) const override
    {
        if (qobject_cast<QAbstractItemView *>(m_widget))
            return action == QLatin1String("selectAll:");
        if (auto *line = qobject_cast<QLineEdit *>(m_widget); line && line->isReadOnly())
            return action == QLatin1String("copy:") || action == QLatin1String("selectAll:");
        static const QStringList edits{"cut:", "copy:", "paste:", "selectAll:", "undo:", "redo:"};
        return edits.contains(action);
    }

    bool validateAction(const QString &action, QAction *) override
    {
        // A list that keeps one row chosen at most (the sidebar) has nothing to select all of.
        if (auto *view = qobject_cast<QAbstractItemView *>(m_widget)) {
            const QAbstractItemView::SelectionMode mode = view->selectionMode();
            return mode == QAbstractItemView::ExtendedSelection
                || mode == QAbstractItemView::MultiSelection
                || mode == QAbstractItemView::ContiguousSelection;
        }
        if (auto *line = qobject_cast<QLineEdit *>(m_widget)) {
            if (action == QLatin1String("undo:"))
                return line->isUndoAvailable();
            if (action == QLatin1String("redo:"))
                return line->isRedoAvailable();
            if (action == QLatin1String("cut:") || action == QLatin1String("copy:"))
                return line->hasSelectedText();
        }
        return true;
    }

    void performAction(const QString &action, QAction *) override
    {
        if (auto *line = qobject_cast<QLineEdit *>(m_widget)) {
            if (action == QLatin1String("cut:"))
                line->cut();
            else if (action == QLatin1String("copy:"))
                line->copy();
            else if (action == QLatin1String("paste:"))
                line->paste();
            else if (action == QLatin1String("selectAll:"))
                line->selectAll();
            else if (action == QLatin1String("undo:"))
                line->undo();
            else if (action == QLatin1String("redo:"))
                line->redo();
            return;
        }
        if (auto *view = qobject_cast<QAbstractItemView *>(m_widget)) {
            view->selectAll();
            return;
        }
        const char *slot = action == QLatin1String("cut:")         ? "cut"
                         : action == QLatin1String("copy:")        ? "copy"
                         : action == QLatin1String("paste:")       ? "paste"
                         : action == QLatin1String("selectAll:")   ? "selectAll"
                         : action == QLatin1String("undo:")        ? "undo"
                                                                   : "redo";
        QMetaObject::invokeMethod(m_widget, slot);
    }

private:
    QWidget *m_widget; // not owned; lives for one lookup
};

// What every top-level window answers for itself when nothing on it does (a settings window, a
// panel): the window commands of the Window and File menus.
class StandardWindowResponder final : public ActionResponder
{
public:
    explicit StandardWindowResponder(QWidget *window)
        : m_window(window)
    {
    }

    bool respondsToAction(const QString &action) const override
    {
        static const QStringList own{"performClose:", "performMiniaturize:", "performZoom:",
                                     "toggleFullScreen:"};
        return own.contains(action);
    }

    void performAction(const QString &action, QAction *) override
    {
        if (action == QLatin1String("performClose:"))
            m_window->close();
        else if (action == QLatin1String("performMiniaturize:"))
            m_window->showMinimized();
        else if (action == QLatin1String("performZoom:"))
            m_window->isMaximized() ? m_window->showNormal() : m_window->showMaximized();
        else if (action == QLatin1String("toggleFullScreen:"))
            m_window->isFullScreen() ? m_window->showNormal() : m_window->showFullScreen();
    }

private:
    QWidget *m_window; // not owned; lives for one lookup
};

// Whether a chain that starts at `start` may hand `action` to `responder`: a command on a view's
// items comes from that view, or from a place that holds no keys of its own (the window itself,
// a toolbar button), where it means nothing else.
bool reaches(const ActionResponder *responder, const QString &action, const QWidget *start)
{
    const QWidget *view = responder->itemView(action);
    if (!view || !start || start == view || view->isAncestorOf(start))
        return true;
    return start->focusPolicy() == Qt::NoFocus;
}

ActionResponder *answering(ActionResponder *candidate, const QString &action,
                           const QWidget *start)
{
    if (!candidate)
        return nullptr;
    if (candidate->respondsToAction(action))
        return reaches(candidate, action, start) ? candidate : nullptr;
    ActionResponder *supplemental = candidate->supplementalTarget(action);
    if (supplemental && supplemental->respondsToAction(action)
        && reaches(supplemental, action, start))
        return supplemental;
    return nullptr;
}

// Asks `responder` about `item` through a scratch copy that starts from the item's own title and
// carries its fields (the sort column in its data): the answer is for the one who asked, and the
// shared item keeps what the others read.
ActionRouter::Shown asking(ActionResponder *responder, const QString &action, const QAction *item)
{
    QAction scratch(ActionRouter::ownTitle(item));
    const QList<QByteArray> names = item->dynamicPropertyNames();
    for (const QByteArray &name : names)
        scratch.setProperty(name.constData(), item->property(name.constData()));
    scratch.setData(item->data());
    scratch.setCheckable(item->isCheckable());
    scratch.setChecked(item->isChecked());
    const bool enabled = responder->validateAction(action, &scratch);
    return {enabled, scratch.text(), scratch.isCheckable(), scratch.isChecked()};
}

// Hold the adapter of a standard widget or window found on the chain until the caller is done
// with it.
thread_local std::unique_ptr<StandardWidgetResponder> t_standard;
thread_local std::unique_ptr<StandardWindowResponder> t_standardWindow;
} // namespace

QString ActionRouter::actionName(const QAction *item)
{
    return item ? item->property(kActionProperty).toString() : QString();
}

void ActionRouter::setActionName(QAction *item, const QString &action)
{
    item->setProperty(kActionProperty, action);
}

QString ActionRouter::ownTitle(const QAction *item)
{
    const QVariant own = item->property(kOwnTitleProperty);
    return own.isValid() ? own.toString() : item->text();
}

void ActionRouter::setOwnTitle(QAction *item, const QString &title)
{
    item->setProperty(kOwnTitleProperty, title);
}

void ActionRouter::setResponder(QWidget *widget, ActionResponder *responder)
{
    if (!widget)
        return;
    if (!responder) {
        registry().remove(widget);
        return;
    }
    const bool known = registry().contains(widget);
    registry().insert(widget, responder);
    if (!known) {
        QObject::connect(widget, &QObject::destroyed, [widget] { registry().remove(widget); });
    }
}

ActionResponder *ActionRouter::responderFor(const QWidget *widget)
{
    return registry().value(widget, nullptr);
}

void ActionRouter::setApplicationResponders(const QList<ActionResponder *> &responders)
{
    applicationResponders() = responders;
}

QWidget *ActionRouter::chainStart()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return QApplication::activeWindow();
    // The menu bar holds the focus while the user goes through the menus: their commands are for
    // the widget the user was in.
    if (QWidget *behind = KeyboardFocus::focusWidget(focus->window()))
        return behind;
    return focus->window();
}

ActionResponder *ActionRouter::target(const QString &action, QWidget *start)
{
    if (action.isEmpty())
        return nullptr;
    QWidget *const from = start ? start : chainStart();
    // A view the user has hidden or collapsed keeps no say, whatever still has its focus.
    if (from && !KeyboardFocus::isOnScreen(from))
        return nullptr;
    for (QWidget *widget = from; widget; widget = widget->parentWidget()) {
        if (ActionResponder *found =
                answering(dynamic_cast<ActionResponder *>(widget), action, from))
            return found;
        if (ActionResponder *found = answering(responderFor(widget), action, from))
            return found;
        if (StandardWidgetResponder::handles(widget)) {
            t_standard = std::make_unique<StandardWidgetResponder>(widget);
            if (t_standard->respondsToAction(action))
                return t_standard.get();
        }
        if (widget->isWindow()) {
            t_standardWindow = std::make_unique<StandardWindowResponder>(widget);
            if (t_standardWindow->respondsToAction(action))
                return t_standardWindow.get();
            break;
        }
    }
    for (ActionResponder *responder : applicationResponders()) {
        if (ActionResponder *found = answering(responder, action, from))
            return found;
    }
    return nullptr;
}

ActionRouter::Shown ActionRouter::validation(const QAction *item, QWidget *start)
{
    const QString action = actionName(item);
    const Shown own{action.isEmpty(), ownTitle(item), item->isCheckable(), item->isChecked()};
    if (action.isEmpty())
        return own;
    ActionResponder *responder = target(action, start);
    return responder ? asking(responder, action, item) : own;
}

bool ActionRouter::validate(const QAction *item, QWidget *start)
{
    return validation(item, start).enabled;
}

bool ActionRouter::send(QAction *item, QWidget *start)
{
    const QString action = actionName(item);
    ActionResponder *responder = target(action, start);
    if (!responder || !asking(responder, action, item).enabled) {
        Beep::play();
        return false;
    }
    responder->performAction(action, item);
    return true;
}

bool ActionRouter::isEditingText(const QWidget *widget)
{
    if (!widget)
        return false;
    const QWidget *focus = KeyboardFocus::focusWidget(widget->window());
    return qobject_cast<const QLineEdit *>(focus) || qobject_cast<const QTextEdit *>(focus)
        || qobject_cast<const QPlainTextEdit *>(focus);
}
