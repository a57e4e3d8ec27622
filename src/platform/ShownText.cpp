#include "ShownText.h"

#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWidget>

namespace ShownText
{

QString menuText(const QString &text)
{
    return QString(text).replace(u'&', QStringLiteral("&&"));
}

QString toolTip(const QString &text)
{
    // A tooltip takes its text for markup when Qt::mightBeRichText says so (Qt::AutoText): only
    // such a text is escaped, and every other tooltip stays the text it was given.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<div style=\"white-space:pre\">") + text.toHtmlEscaped()
        + QStringLiteral("</div>");
}

void setToolTip(QWidget *widget, const QString &text)
{
    const QString tip = toolTip(text);
    widget->setToolTip(tip);
    widget->setAccessibleDescription(tip == text ? QString() : text);
}

QString toolTipText(const QString &tip)
{
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

QString windowTitle(const QString &text)
{
    // An even run of placeholders keeps half of them, as "[*]" each, and drops no mark.
    return QString(text).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

} // namespace ShownText
