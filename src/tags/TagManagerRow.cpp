/*
 * Builds one row of widgets for a tag and turns what the user does there into calls on the store.
 * Rename, recolour and delete pass the tag's id to the store and leave the row's own copy of the
 * tag alone. The new state comes back through setTag(), which replaces that copy and touches just
 * the widgets whose value changed. The store is held weakly, so the handlers test it before use.
 * Deleting waits in a nested event loop, while the colour picker stays open beside the window and
 * reports as it goes.
 */
#include "TagManagerRow.h"

#include "model/ColorText.h"
#include "platform/AlertPresenter.h"
#include "platform/ShownText.h"
#include "tags/TagStore.h"
#include "tags/TagSymbols.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSpacerItem>
#include <QToolButton>

namespace
{
constexpr int spacing = 8;
constexpr int wellWidth = 40;
constexpr int indentPerLevel = 14;
} // namespace

TagManagerRow::TagManagerRow(const Tag &tag, TagStore *store, QWidget *parent)
    : QWidget(parent)
    , m_tag(tag)
    , m_store(store)
{
    // The layout's own spacing is zero and the gaps are added by hand, so the indent spacer brings
    // no extra gap and a top-level name sits exactly 8 pixels after the well.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(0);

    m_colorWell = new QToolButton(this);
    m_colorWell->setObjectName(QStringLiteral("colorWell"));
    m_colorWell->setFixedWidth(wellWidth);
    m_colorWell->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_colorWell->setAccessibleName(QStringLiteral("色"));
    connect(m_colorWell, &QToolButton::clicked, this, &TagManagerRow::chooseColor);
    layout->addWidget(m_colorWell);
    layout->addSpacing(spacing);

    // The layout owns the spacer; the pointer is kept so that setTag() can resize it when the tag
    // moves to another level.
    m_indent = new QSpacerItem(nameInset(), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    layout->addSpacerItem(m_indent);

    m_nameField = new QLineEdit(tag.name, this);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_nameField->setFrame(false);
    m_nameField->setPlaceholderText(QStringLiteral("名前"));
    m_nameField->setAccessibleName(QStringLiteral("名前"));
    m_nameField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_nameField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // Return alone commits the name; leaving the field keeps the typed text without storing it.
    connect(m_nameField, &QLineEdit::returnPressed, this, &TagManagerRow::rename);
    layout->addWidget(m_nameField, 1);
    layout->addSpacing(spacing);

    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    QFont caption = font();
    // Scales with the widget's font: 13 points give a 10 point caption.
    caption.setPointSizeF(font().pointSizeF() * 10.0 / 13.0);
    m_countLabel->setFont(caption);
    // The secondary text colour, the one the settings' other secondary texts use. Named as the
    // role to draw with: left to itself the label would take the text colour of the list's
    // background role (Base) that it inherits.
    m_countLabel->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_countLabel);
    layout->addSpacing(spacing);

    m_deleteButton = new QToolButton(this);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setAutoRaise(true);
    m_deleteButton->setIcon(TagSymbols::trashIcon(QColor(0xFF, 0x3B, 0x30)));
    m_deleteButton->setToolTip(QStringLiteral("このタグを削除"));
    m_deleteButton->setAccessibleName(QStringLiteral("このタグを削除"));
    connect(m_deleteButton, &QToolButton::clicked, this, &TagManagerRow::confirmDelete);
    layout->addWidget(m_deleteButton);

    // Both calls write into widgets made above, so they come last.
    updateWell();
    setCount(0);
}

// Counts the non-empty parts between slashes: "a/b/c" has three levels and gives 14 * 2 = 28,
// while a top-level name gives 0. The qMax keeps an empty name at 0 as well.
int TagManagerRow::nameInset() const
{
    const int levels = int(m_tag.name.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
    return indentPerLevel * qMax(0, levels - 1);
}

void TagManagerRow::setTag(const Tag &tag)
{
    // Both comparisons need the old tag, so they are made before m_tag is replaced.
    const bool renamed = tag.name != m_tag.name;
    const bool recoloured = tag.color != m_tag.color;
    m_tag = tag;
    if (renamed) {
        m_nameField->setText(tag.name);
        m_indent->changeSize(nameInset(), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        // A spacer already in a layout takes its new size only once the layout is invalidated.
        layout()->invalidate();
    }
    if (recoloured)
        updateWell();
}

void TagManagerRow::updateWell()
{
    const QColor color = colorFromHex(m_tag.color);
    const QSize swatch(wellWidth - 14, 12);
    // Twice the logical size with a pixel ratio of 2: the 26 by 12 swatch has 52 by 24 real
    // pixels, yet is painted in logical coordinates.
    QPixmap pixmap(swatch * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
    painter.setBrush(color);
    // The half-unit inset centres the one-unit pen inside the edge, so the outline is not cut off.
    painter.drawRoundedRect(QRectF(0.5, 0.5, swatch.width() - 1, swatch.height() - 1), 3, 3);
    painter.end();
    m_colorWell->setIconSize(swatch);
    m_colorWell->setIcon(QIcon(pixmap));
    m_colorWell->setToolTip(hexString(color));
}

void TagManagerRow::setCount(qsizetype count)
{
    m_countLabel->setText(QString::number(count) + QStringLiteral(" 項目"));
}

void TagManagerRow::rename()
{
    if (!m_store)
        return;
    const QString typed = m_nameField->text();
    if (m_store->renameTag(m_tag.id, typed)) {
        // An empty message takes away the refusal left by an earlier attempt. The field needs no
        // change here, since a new name arrives through setTag().
        Q_EMIT messageChanged(QString());
        return;
    }
    Q_EMIT messageChanged(QStringLiteral("「") + typed
                          + QStringLiteral("」には変えられません（同じ名前のタグがあるか、名前が空です）。"));
    // The current name, which may differ from the listed one if the tag went away meanwhile.
    const std::optional<Tag> current = m_store->tag(m_tag.id);
    m_nameField->setText(current ? current->name : m_tag.name);
}

void TagManagerRow::confirmDelete()
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Alert::Style::warning;
    alert.title = QStringLiteral("タグ「") + m_tag.name + QStringLiteral("」を削除しますか？");
    alert.message = QStringLiteral(
        "下の階層のタグも削除し、付けていた項目からも外します。ファイル自体は消えません。");
    // The result is compared with 0 below, which stands for the first button, so delete must stay
    // first in this list.
    alert.buttons = {{QStringLiteral("削除"), AlertPresenter::Button::Role::destructive},
                     {QStringLiteral("キャンセル"), AlertPresenter::Button::Role::cancel}};
    // The alert runs its own event loop: the row may be gone when it returns.
    const QUuid id = m_tag.id;
    // Local copies, because reading a member after the alert could touch a destroyed row. The
    // QPointer turns null if the store goes away meanwhile.
    const QPointer<TagStore> store = m_store;
    if (AlertPresenter::present(alert, this) == 0 && store)
        store->deleteTag(id);
}

// Keeps at most one picker per row: a second click brings the open one to the front.
void TagManagerRow::chooseColor()
{
    if (m_colorDialog) {
        m_colorDialog->raise();
        m_colorDialog->activateWindow();
        return;
    }
    // A live picker: every colour it reports is stored at once, like a colour panel; it has no
    // OK or Cancel and no opacity, since tag colours are opaque. Qt's own dialog, because a
    // native one may report only the final colour.
    auto *dialog = new QColorDialog(colorFromHex(m_tag.color), this);
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    dialog->setOption(QColorDialog::NoButtons, true);
    dialog->setOption(QColorDialog::DontUseNativeDialog, true);
    // Closing destroys the dialog, which empties the QPointer m_colorDialog, so the next click
    // makes a new one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(ShownText::windowTitle(m_tag.name));
    const QUuid id = m_tag.id;
    // Connected after the constructor has set the starting colour, so opening the picker stores
    // nothing. With the row as context, the connection ends when the row is destroyed.
    connect(dialog, &QColorDialog::currentColorChanged, this, [this, id](const QColor &color) {
        if (m_store && color.isValid())
            m_store->setColor(id, hexString(color));
    });
    m_colorDialog = dialog;
    dialog->show();
}
