/*
 * Builds a settings page from group boxes and keeps its controls in step with two shared objects,
 * the Theme and the defaults store. Data runs in a loop: a click writes to one of them, its change
 * signal comes back, and showTheme or showSetting sets the controls from what is stored. Setting a
 * control from code emits no clicked signal, so the loop ends there. The constructor depends on
 * order: the sections must exist before the first showKeys and showTheme, which use their widgets
 * without null checks.
 */
#include "GeneralSettingsView.h"

#include "model/AppDefaults.h"
#include "model/ColorText.h"
#include "model/Theme.h"
#include "platform/DefaultsStore.h"
#include "platform/MenuModel.h"
#include "platform/NotificationHub.h"
#include "update/UpdateChecker.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QConicalGradient>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// One accent preset as a small round button: its colour (a colour wheel for the preset that
// follows the system), a white dot when it is the accent in use.
class AccentSwatch : public QAbstractButton
{
public:
    // The preset is copied into the button, so the swatch does not depend on the list it was built
    // from. The name serves as tooltip and accessible name because the button paints no text.
    AccentSwatch(const Theme::Preset &preset, QWidget *parent)
        : QAbstractButton(parent)
        , m_preset(preset)
    {
        setToolTip(preset.name);
        setAccessibleName(preset.name);
        setCheckable(true);
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
    }

    const Theme::Preset &preset() const { return m_preset; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // In the 18 by 18 widget this disc spans 0.5 to 17.5 on both axes, which leaves half a
        // pixel on each side for the antialiased rim.
        const QRectF circle(0.5, 0.5, 17, 17);
        if (m_preset.hex) {
            painter.setBrush(colorFromHex(*m_preset.hex));
        } else {
            // The six colours sit at i / 6, so yellow (i = 2) is at 0.33 and green (i = 3) at 0.5.
            // The qreal cast is needed, since integer division would put them all at 0.
            QConicalGradient wheel(circle.center(), 0);
            const QList<QColor> colors{Qt::red,  QColor(255, 149, 0), Qt::yellow,
                                       Qt::green, Qt::blue,           QColor(175, 82, 222)};
            for (qsizetype i = 0; i < colors.size(); ++i)
                wheel.setColorAt(qreal(i) / colors.size(), colors.at(i));
            // Position 1 meets position 0 on the circle, so repeating red there closes the wheel
            // without a hard seam after the last colour.
            wheel.setColorAt(1, Qt::red);
            painter.setBrush(wheel);
        }
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(circle);
        if (isChecked()) {
            painter.setBrush(Qt::white);
            painter.drawEllipse(circle.center(), 3, 3);
        }
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(isChecked() ? 0.5 : 0.12);
        // The rim is inset by half its own width so that its outer edge falls on the disc's edge.
        // With width 2 the stroke's centre runs from 1.5 to 16.5 and its outer edge is at 0.5 and
        // 17.5, the same as the disc.
        const qreal width = isChecked() ? 2 : 1;
        painter.setPen(QPen(edge, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }

private:
    Theme::Preset m_preset;
};

// One segment of the appearance chooser. The chosen one is filled with the palette's highlight:
// the style's own pressed look is a shade of the button colour, which the dark palette's grey
// hides.
class AppearanceSegment : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // Unchecked segments keep the style's own painting; the code below replaces it entirely,
        // so a checked segment shows just the fill and its text.
        if (!isChecked()) {
            QToolButton::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An enabled segment uses the Active colours even when its window is not the active one,
        // so the chosen segment does not fade when the window loses focus.
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(group, QPalette::Highlight));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.setPen(palette().color(group, QPalette::HighlightedText));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Makes a small, dimmed, wrapping note. The label has no parent until the caller adds it to a
// layout.
QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    // The size is relative to the default font, so 10 pt becomes 8.5 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    // Naming a palette role instead of a fixed colour lets the note follow a later change between
    // light and dark.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString appearanceText(Theme::Appearance appearance)
{
    switch (appearance) {
    case Theme::Appearance::system:
        return QStringLiteral("システムに合わせる");
    case Theme::Appearance::light:
        return QStringLiteral("ライト");
    case Theme::Appearance::dark:
        return QStringLiteral("ダーク");
    }
    // Reached just for a value outside the enumeration. The switch has no default label, so a
    // compiler that warns about unhandled enumerators can point out a new appearance.
    return QString();
}

// The confirmation asks about the two commands to the other pane, whatever starts them; the text
// names their keys as the user has them, and no key a command lacks.
QString paneTransferText()
{
    const QString copy = QStringLiteral("copyToOtherPane:");
    const QString move = QStringLiteral("moveToOtherPane:");
    const QString copyKey = MenuModel::commandKeyText(copy);
    const QString moveKey = MenuModel::commandKeyText(move);
    // The short form needs both keys: with F5 and F6 the text starts "F5 / F6". If either is
    // empty, the sentence below is used and withCommandKey treats each command's name separately.
    if (!copyKey.isEmpty() && !moveKey.isEmpty())
        return copyKey % QStringLiteral(" / ") % moveKey
            % QStringLiteral(" で反対側の画面へコピー・移動する前に確認する");
    return QStringLiteral("反対側の画面へ")
        % MenuModel::withCommandKey(QStringLiteral("コピー"), copy) % u'・'
        % MenuModel::withCommandKey(QStringLiteral("移動"), move)
        % QStringLiteral("する前に確認する");
}
} // namespace

GeneralSettingsView::GeneralSettingsView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(makeThemeSection());

    auto *switches = new QGroupBox;
    auto *switchLayout = new QVBoxLayout(switches);
    // The order of the calls is the order on screen. The last argument decides whether a click
    // also announces a display change to the rest of the program.
    const auto add = [&](const QString &label, const char *key, bool fallback, bool posts) {
        switchLayout->addWidget(addSwitch(label, QLatin1String(key), fallback, posts));
    };
    // The label is empty because showKeys fills it in, as it does for the other two switches added
    // with an empty string.
    add(QString(), "showHiddenFiles", false, true);
    add(QStringLiteral("フォルダのサイズを計算して表示する"), "calculateFolderSizes", true, true);
    add(QString(), "markdownPreview", true, true);
    add(QStringLiteral("フォルダのアイコンをタグの色で塗る"), "colorFoldersByTag", true, true);
    add(QString(), "confirmPaneTransfer", true, false);
    add(QStringLiteral("Vim 風のキー操作を使う（j / k で移動、gg / G で先頭・末尾）"),
        "vimKeyBindings", false, false);
    layout->addWidget(switches);

    layout->addWidget(makeUpdateSection());
    layout->addStretch();

    // The switches about menu commands name their keys as the user has them now.
    const auto showKeys = [this] {
        // switchFor returns null for an unknown key, so the keys used here must be spelled exactly
        // as in the add calls above.
        switchFor(QStringLiteral("showHiddenFiles"))
            ->setText(MenuModel::withCommandKey(QStringLiteral("隠しファイルを表示する"),
                                                QStringLiteral("toggleHiddenFiles:")));
        switchFor(QStringLiteral("markdownPreview"))
            ->setText(MenuModel::withCommandKey(
                QStringLiteral("Markdown・HTML・画像・PDF・動画などを選んだら、右にプレビューを出す"),
                QStringLiteral("toggleFilePreview:")));
        switchFor(QStringLiteral("confirmPaneTransfer"))->setText(paneTransferText());
    };
    showKeys();
    MenuModel::whenKeysChanged(this, showKeys);

    // Settings changed elsewhere while the tab is shown (the menu command for hidden files).
    connect(AppDefaults::store(), &DefaultsStore::valueChanged, this, [this](const QString &key) {
        for (const Switch &entry : std::as_const(m_switches)) {
            if (entry.key == key)
                showSetting(entry);
        }
    });
    Theme *theme = Theme::shared();
    connect(theme, &Theme::appearanceChanged, this, &GeneralSettingsView::showTheme);
    connect(theme, &Theme::accentHexChanged, this, &GeneralSettingsView::showTheme);
    connect(NotificationHub::shared(), &NotificationHub::tovrelThemeChanged, this,
            &GeneralSettingsView::showTheme);
    // Gives the segments, swatches and colour well their first state; until here none of them
    // reflects the theme.
    showTheme();
}

QWidget *GeneralSettingsView::makeThemeSection()
{
    auto *section = new QGroupBox(QStringLiteral("テーマ"));
    auto *form = new QVBoxLayout(section);

    auto *appearanceRow = new QHBoxLayout;
    appearanceRow->addWidget(new QLabel(QStringLiteral("外観")));
    appearanceRow->addStretch();
    // The exclusive group keeps one segment checked: clicking the chosen one again does not
    // uncheck it, so the click handler below needs no refresh, unlike that of the swatches.
    auto *segments = new QButtonGroup(section);
    segments->setExclusive(true);
    for (const Theme::Appearance appearance : Theme::allAppearances()) {
        auto *segment = new AppearanceSegment;
        segment->setText(appearanceText(appearance));
        segment->setCheckable(true);
        segment->setAutoRaise(false);
        segments->addButton(segment);
        appearanceRow->addWidget(segment);
        m_appearanceButtons.append(segment);
        connect(segment, &QToolButton::clicked, this, [appearance] {
            Theme *theme = Theme::shared();
            if (theme->appearance() != appearance)
                theme->setAppearance(appearance);
        });
    }
    appearanceRow->setSpacing(0);
    // The row had no parent widget so far. Adding it to the form makes its label and segments
    // children of the section, which then owns them.
    form->addLayout(appearanceRow);

    auto *accentRow = new QHBoxLayout;
    accentRow->addWidget(new QLabel(QStringLiteral("アクセントカラー")));
    accentRow->addStretch();
    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(8);
    for (const Theme::Preset &preset : Theme::presets()) {
        auto *swatch = new AccentSwatch(preset, section);
        swatches->addWidget(swatch, 0, Qt::AlignVCenter);
        m_swatches.append(swatch);
        // The loop variable is a reference, so the handler takes its own copy of hex. An empty hex
        // is a valid choice and stands for the preset that follows the system.
        connect(swatch, &QAbstractButton::clicked, this, [this, hex = preset.hex] {
            Theme *theme = Theme::shared();
            if (theme->accentHex() != hex)
                theme->setAccentHex(hex);
            showTheme(); // a click on the chosen swatch must not leave it unchecked
        });
    }
    m_colorWell = new QToolButton;
    m_colorWell->setToolTip(QStringLiteral("好きな色を選ぶ"));
    m_colorWell->setFixedSize(32, 20);
    connect(m_colorWell, &QToolButton::clicked, this, [this] {
        // The dialog opens on the current accent and blocks until it closes. Cancelling returns an
        // invalid colour, which leaves the accent as it is.
        const QColor color = QColorDialog::getColor(Theme::shared()->accentColor(), this,
                                                    QStringLiteral("好きな色を選ぶ"));
        if (color.isValid())
            chooseColor(color);
    });
    swatches->addWidget(m_colorWell, 0, Qt::AlignVCenter);
    accentRow->addLayout(swatches);
    form->addLayout(accentRow);

    form->addWidget(caption(QStringLiteral(
        "選択中の行・操作対象の画面の線・コマンドパレットの選択・Markdown のリンクなどの色です。")));
    return section;
}

QWidget *GeneralSettingsView::makeUpdateSection()
{
    auto *section = new QGroupBox(QStringLiteral("アップデート"));
    auto *form = new QVBoxLayout(section);
    // Using addSwitch puts this box into the same m_switches list as the others, so outside
    // changes to its key reach it too.
    form->addWidget(
        addSwitch(QStringLiteral("起動時に新しいバージョンを確認する"), QStringLiteral("checkForUpdates"),
                  true, false));
    auto *versionRow = new QHBoxLayout;
    versionRow->addWidget(new QLabel(QStringLiteral("お使いのバージョン")));
    versionRow->addStretch();
    m_version = new QLabel(UpdateChecker::currentVersion());
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionRow->addWidget(m_version);
    auto *checkNow = new QPushButton(QStringLiteral("今すぐ確認"));
    connect(checkNow, &QPushButton::clicked, this, [] { UpdateChecker::checkManually(); });
    m_checkNow = checkNow;
    versionRow->addWidget(checkNow);
    form->addLayout(versionRow);
    form->addWidget(caption(QStringLiteral(
        "新しいバージョンがあると知らせます。入れ替えは、ダウンロードしたアーカイブから手動で行います。")));
    return section;
}

// Creates the box, registers it for showSetting and switchFor, and connects its writing. The list
// keeps a plain pointer; the caller must add the returned box to a layout, which gives it an
// owner.
QCheckBox *GeneralSettingsView::addSwitch(const QString &label, const QString &key, bool fallback,
                                          bool postsDisplayChange)
{
    auto *box = new QCheckBox(label);
    m_switches.append(Switch{key, fallback, postsDisplayChange, box});
    showSetting(m_switches.last());
    // Only the user's clicks write: showing a value never does.
    connect(box, &QCheckBox::clicked, this, [key, postsDisplayChange](bool on) {
        // The store is written before the signal goes out, so a listener that reads the setting in
        // response finds the new value.
        AppDefaults::store()->setBool(key, on);
        if (postsDisplayChange)
            Q_EMIT NotificationHub::shared()->tovrelDisplayPreferencesChanged();
    });
    return box;
}

// A stored value wins over the fallback: calculateFolderSizes with nothing stored shows as on, and
// with false stored as off. For showHiddenFiles the entry's fallback is not consulted.
void GeneralSettingsView::showSetting(const Switch &entry)
{
    DefaultsStore *store = AppDefaults::store();
    // Hidden files are read as the panes read them, with the store's lenient Boolean reading.
    const bool on = entry.key == QLatin1String("showHiddenFiles")
        ? store->boolForKey(entry.key)
        : store->boolValue(entry.key).value_or(entry.fallback);
    entry.box->setChecked(on);
}

QCheckBox *GeneralSettingsView::switchFor(const QString &key) const
{
    for (const Switch &entry : m_switches) {
        if (entry.key == key)
            return entry.box;
    }
    return nullptr;
}

void GeneralSettingsView::chooseColor(const QColor &color)
{
    const QString hex = hexString(color);
    Theme *theme = Theme::shared();
    // Skips the write when the accent is already this colour.
    if (theme->accentHex() != hex)
        theme->setAccentHex(hex);
    showTheme();
}

void GeneralSettingsView::showTheme()
{
    const Theme *theme = Theme::shared();
    const QList<Theme::Appearance> &appearances = Theme::allAppearances();
    // The buttons were appended in the order of allAppearances, so index i means the same in both
    // lists. Unchecking the group's checked button has no effect in Qt; it goes off when the loop
    // checks the right one.
    for (qsizetype i = 0; i < m_appearanceButtons.size(); ++i)
        m_appearanceButtons.at(i)->setChecked(appearances.at(i) == theme->appearance());
    for (QAbstractButton *button : std::as_const(m_swatches)) {
        // The cast holds because makeThemeSection puts nothing but AccentSwatch objects into
        // m_swatches.
        auto *swatch = static_cast<AccentSwatch *>(button);
        // Two empty values compare equal, which checks the system preset when no accent is set. A
        // custom colour that matches no preset leaves all swatches unchecked.
        swatch->setChecked(swatch->preset().hex == theme->accentHex());
    }
    QPixmap well(24, 12);
    well.fill(theme->accentColor());
    m_colorWell->setIcon(QIcon(well));
    // The icon size is set to the pixmap's 24 by 12 so that the patch is drawn at its own size
    // inside the 32 by 20 button.
    m_colorWell->setIconSize(well.size());
}
