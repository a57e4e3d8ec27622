/*
 * Ties a checkbox to a tag's assignment on a fixed set of URLs. The store holds the truth: a click
 * asks it whether all URLs have the tag, assigns or unassigns accordingly, and the box is then set
 * again from what the store answers.
 */
#include "TagCheckboxMenuView.h"

#include "model/ColorText.h"
#include "platform/ShownText.h"
#include "tags/TagStore.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

TagCheckboxMenuView::TagCheckboxMenuView(const Tag &tag, const QList<QUrl> &urls, TagStore *store,
                                         QWidget *parent)
    : QWidget(parent)
    , m_tag(tag)
    , m_urls(urls)
    , m_store(store)
    , m_checkbox(new QCheckBox(ShownText::menuText(tag.leafName()), this))
{
    setFixedHeight(rowHeight);
    setMinimumWidth(rowWidth);
    m_checkbox->setTristate(true);
    ShownText::setToolTip(m_checkbox, tag.name);
    // The box shows the library's state, not a cycle of its own: a click decides from the store.
    m_checkbox->setFocusPolicy(Qt::NoFocus);
    // clicked comes from the user's clicks and not from setCheckState(), so updateState() can't
    // set off another toggle.
    connect(m_checkbox, &QCheckBox::clicked, this, &TagCheckboxMenuView::toggle);

    auto *dot = new QLabel(this);
    dot->setPixmap(tagDot(tag.color, 10));
    dot->setFixedSize(10, 10);

    const QStringList levels = tag.name.split(u'/', Qt::SkipEmptyParts);
    // "a/b/c" has three levels, so depth 2 and an inset of 20 + 32 = 52. A name without any level
    // would give -1, hence the floor of 0.
    const int depth = qMax(0, int(levels.size()) - 1);
    m_indent = 20 + 16 * depth;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(m_indent, 0, 16, 0);
    layout->setSpacing(6);
    layout->addWidget(m_checkbox);
    layout->addWidget(dot);
    layout->addStretch();
    updateState();
}

QPixmap TagCheckboxMenuView::tagDot(const QString &hex, int size)
{
    // At ratio 2 a dot of size 10 gets 20 by 20 real pixels. The ratio is set before the painter
    // opens, so drawing stays in logical units.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromHex(hex));
    painter.drawEllipse(QRectF(0, 0, size, size).adjusted(0.5, 0.5, -0.5, -0.5));
    return pixmap;
}

void TagCheckboxMenuView::updateState()
{
    qsizetype carrying = 0;
    for (const QUrl &url : std::as_const(m_urls)) {
        if (m_store->hasTag(m_tag.id, url))
            ++carrying;
    }
    // Tested before the full count because with no URLs both are 0, and the box should then be
    // empty.
    if (carrying == 0)
        m_checkbox->setCheckState(Qt::Unchecked);
    else if (carrying == m_urls.size())
        m_checkbox->setCheckState(Qt::Checked);
    else
        m_checkbox->setCheckState(Qt::PartiallyChecked);
}

void TagCheckboxMenuView::toggle()
{
    // A mixed selection counts as not all, so the first click gives the tag to every item and the
    // next takes it away.
    const bool all = std::all_of(m_urls.cbegin(), m_urls.cend(),
                                 [this](const QUrl &url) { return m_store->hasTag(m_tag.id, url); });
    if (all)
        m_store->unassign(m_tag.id, m_urls);
    else
        m_store->assign(m_tag.id, m_urls);
    // Qt has already moved the box to its next state by now; this overwrites that with the
    // store's.
    updateState();
}
