/*
 * Builds a scrolling page that picks the terminal and editor, makes Tovrel the default app for
 * folders and file kinds, and installs the command-line tool. The two pickers write straight to
 * the defaults store. The default-app switches work on the system instead: a click starts a
 * background change, whose end starts refreshFileViewer, and that reading decides what the
 * switches and their error lines show. Generation and running-change counters discard readings
 * that a click has made stale. Widgets are touched on the main thread, while pool tasks work on
 * plain values.
 */
#include "IntegrationSettingsView.h"

#include "model/AppDefaults.h"
#include "model/DefaultFileApps.h"
#include "model/EditorLauncher.h"
#include "model/SystemFileViewer.h"
#include "model/TerminalLauncher.h"
#include "platform/ContentTypes.h"
#include "platform/DefaultsStore.h"
#include "platform/DesktopEntry.h"
#include "platform/MenuModel.h"
#include "platform/ThreadPools.h"
#include "platform/WorkspaceError.h"
#include "settings/ApplicationChooser.h"
#include "settings/ApplicationEntry.h"
#include "settings/CommandLineTool.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoroTask>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace
{
// What the system reports for the switches.
struct SwitchStates
{
    bool revealsFiles = false;
    // A kind missing from the set shows as off.
    QSet<PreviewFileKind> opensKinds;
};

// The terminal and editor keys hold an app's bundleIdentifier, the same value the pickers carry as
// item data. For an editor picked through the chooser it is the desktop entry's id, not its path.
const QString kTerminalKey = QStringLiteral("terminalBundleIdentifier");
const QString kEditorKey = QStringLiteral("editorBundleIdentifier");
const QString kNewTabKey = QStringLiteral("openTerminalInNewTab");

QLabel *explanation(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    // Scales from the default font, so 12 pt becomes 10.2 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Appends without clearing, so fillEditors can call it twice for one picker. Apps that are not
// installed stay listed and selectable, with a suffix on the name alone; the identifier in the
// item data is what findData matches.
void addApps(QComboBox *picker, const QList<ExternalApp> &apps)
{
    for (const ExternalApp &app : apps) {
        picker->addItem(app.isInstalled() ? app.name : app.name + QStringLiteral("（未インストール）"),
                        app.bundleIdentifier);
    }
}

// After a change of defaults: the claimed types are let go, and the entry offers Tovrel for what
// it opens now.
QCoro::Task<> settleEntry(QStringList claimed)
{
    // The list is a by-value parameter and is copied again into the task, so neither the suspended
    // coroutine nor the pool thread depends on the caller's variable.
    QFuture<void> settling = ThreadPools::run(ThreadPools::utility(),
                                              [claimed] { ApplicationEntry::release(claimed); });
    co_await settling;
}

// A switch's failure, said under it in red.
QLabel *errorLabel()
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText); // the reason may name a file
    label->setWordWrap(true);
    // Changes a copy of the label's palette, so red applies to this label alone.
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(red);
    // Stays hidden until showFailure gives it a text.
    label->hide();
    return label;
}

// Puts the reason in brackets after a fixed sentence and reveals the line. Callers reach it
// through refuse, which also records the refusal so that the line can be taken away later.
void showFailure(QLabel *line, const QString &failure)
{
    line->setText(QStringLiteral("既定のアプリを変えられませんでした（") + failure
                  + QStringLiteral("）"));
    line->show();
}

QString entryFailure()
{
    return QStringLiteral("Tovrel のデスクトップエントリを書けませんでした");
}

QString kindLabel(PreviewFileKind kind)
{
    switch (kind) {
    case PreviewFileKind::pdf:
        return QStringLiteral("PDF");
    case PreviewFileKind::markdown:
        return QStringLiteral("Markdown（.md）");
    case PreviewFileKind::html:
        return QStringLiteral("HTML");
    case PreviewFileKind::csv:
        return QStringLiteral("CSV・TSV");
    case PreviewFileKind::image:
        return QStringLiteral("画像（PNG・JPEG・GIF・HEIC・WebP など）");
    case PreviewFileKind::video:
        return QStringLiteral("動画（MP4・MOV など）");
    case PreviewFileKind::audio:
        return QStringLiteral("音声（MP3・M4A・WAV など）");
    }
    // Reached just for a value outside the enumeration, since the switch covers its cases without
    // a default label.
    return QString();
}
} // namespace

IntegrationSettingsView::IntegrationSettingsView(QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    // Lets the content follow the width of the scroll area, so the long explanations wrap instead
    // of running off to the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(content);

    // The terminal.
    auto *terminal = new QGroupBox;
    auto *terminalForm = new QFormLayout(terminal);
    m_terminal = new QComboBox;
    addApps(m_terminal, ExternalApp::terminals());
    const std::optional<ExternalApp> selectedTerminal = TerminalLauncher::selected();
    // A combo box selects its first item as soon as it is filled, so -1 has to be set explicitly
    // to show that no terminal is selected.
    m_terminal->setCurrentIndex(
        selectedTerminal ? m_terminal->findData(selectedTerminal->bundleIdentifier) : -1);
    terminalForm->addRow(QStringLiteral("使うアプリ"), m_terminal);
    m_newTab = new QCheckBox(QStringLiteral("新しいタブで開く"));
    m_newTab->setChecked(AppDefaults::store()->boolValue(kNewTabKey).value_or(false));
    terminalForm->addRow(m_newTab);
    terminalForm->addRow(explanation(QStringLiteral(
        "新しいタブで開けるのは WezTerm です。それ以外は新しいウィンドウで開きます。")));
    layout->addWidget(terminal);
    // Needs both the picker and the check box, so it comes after they are made and the selection
    // is set.
    updateNewTab();
    // Only the user's choices are stored, never the value shown first.
    connect(m_terminal, &QComboBox::activated, this, [this](int index) {
        // The activated signal comes from the user's choice and not from setCurrentIndex, so
        // filling or restoring a picker stores nothing.
        AppDefaults::store()->setValue(kTerminalKey, m_terminal->itemData(index).toString());
        updateNewTab();
    });
    connect(m_newTab, &QCheckBox::clicked, this,
            [](bool on) { AppDefaults::store()->setBool(kNewTabKey, on); });

    // The editor.
    auto *editor = new QGroupBox;
    auto *editorForm = new QFormLayout(editor);
    m_editor = new QComboBox;
    // At this point m_customEditors is still empty; an editor from outside the built-in list is
    // added by loadCustomEditor when the page is shown.
    fillEditors();
    editorForm->addRow(QStringLiteral("使うアプリ"), m_editor);
    auto *other = new QPushButton(QStringLiteral("その他のアプリを選ぶ…"));
    editorForm->addRow(other);
    layout->addWidget(editor);
    connect(m_editor, &QComboBox::activated, this, [this](int index) {
        AppDefaults::store()->setValue(kEditorKey, m_editor->itemData(index).toString());
    });
    connect(other, &QPushButton::clicked, this, [this] {
        ApplicationChooser dialog(this);
        // Cancelling the dialog or accepting it without a file leaves the picker and the stored
        // editor alone.
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chooseEditor(dialog.selectedFiles().first());
    });

    // The folder viewer.
    auto *viewer = new QGroupBox(QStringLiteral("フォルダを開くアプリとして使う"));
    auto *viewerLayout = new QVBoxLayout(viewer);
    m_revealsFiles = new QCheckBox(QStringLiteral("フォルダを Tovrel で開く"));
    viewerLayout->addWidget(m_revealsFiles);
    viewerLayout->addWidget(explanation(QStringLiteral(
        "ほかのアプリがフォルダを開くとき、Tovrel で表示します。すでに起動しているアプリは、開き直すと反映されます。")));
    viewerLayout->addWidget(explanation(QStringLiteral(
        "フォルダを開く既定のアプリ（inode/directory）を Tovrel にします。オフにすると前のアプリに戻します。")));
    m_viewerError = errorLabel();
    viewerLayout->addWidget(m_viewerError);
    layout->addWidget(viewer);
    connect(m_revealsFiles, &QCheckBox::clicked, this, [this](bool on) { setRevealsFiles(on); });

    // The document kinds.
    auto *kinds = new QGroupBox(QStringLiteral("ファイルを Tovrel で開く"));
    auto *kindsLayout = new QVBoxLayout(kinds);
    for (const PreviewFileKind kind : allPreviewFileKinds()) {
        auto *box = new QCheckBox(kindLabel(kind));
        // Both refreshFileViewer and setOpens find the boxes through this map. The boxes start
        // unchecked and get their real state from the first reading after the page is shown.
        m_kinds.insert(kind, box);
        kindsLayout->addWidget(box);
        connect(box, &QCheckBox::clicked, this, [this, kind](bool on) { setOpens(on, kind); });
    }
    kindsLayout->addWidget(explanation(QStringLiteral(
        "オンにすると、その種類のファイルをダブルクリックしたときに Tovrel で開き、フォルダの中で選んでプレビューを出します。"
        "オフにすると前のアプリに戻します。オフのままでも、ファイルマネージャの「アプリケーションで開く」から Tovrel を選べます。")));
    m_error = errorLabel();
    kindsLayout->addWidget(m_error);
    layout->addWidget(kinds);

    // The command-line tool.
    auto *tool = new QGroupBox(QStringLiteral("コマンドラインツール"));
    auto *toolLayout = new QVBoxLayout(tool);
    auto *usage = new QLabel(QStringLiteral(
        "ターミナルで <code>tovrel .</code> と入力すると、今いるフォルダを Tovrel で開けます。"));
    usage->setTextFormat(Qt::RichText);
    usage->setWordWrap(true);
    toolLayout->addWidget(usage);
    auto *install = new QPushButton(QStringLiteral("インストール…"));
    toolLayout->addWidget(install, 0, Qt::AlignLeft);
    connect(install, &QPushButton::clicked, this, [] {
        CommandLineTool::install(CommandLineTool::installationDirectory(), true);
    });
    layout->addWidget(tool);
    layout->addStretch();

    // The keys of the two commands, as the user has them now.
    const auto showKeys = [terminal, editor] {
        terminal->setTitle(MenuModel::withCommandKey(QStringLiteral("ターミナル"),
                                                     QStringLiteral("openInTerminal:")));
        editor->setTitle(MenuModel::withCommandKey(QStringLiteral("エディタ"),
                                                   QStringLiteral("openInEditor:")));
    };
    showKeys();
    MenuModel::whenKeysChanged(this, showKeys);
}

// Rebuilds the list while keeping the user's pick. On the first call there is none, so the
// launcher's selected editor is used, and without that the picker shows nothing.
void IntegrationSettingsView::fillEditors()
{
    // Has to be read before clear(), which drops the current item along with its data.
    const QString current = m_editor->currentData().toString();
    m_editor->clear();
    addApps(m_editor, ExternalApp::editors());
    addApps(m_editor, m_customEditors);
    QString chosen = current;
    if (chosen.isEmpty()) {
        const std::optional<ExternalApp> selected = EditorLauncher::selected();
        chosen = selected ? selected->bundleIdentifier : QString();
    }
    m_editor->setCurrentIndex(chosen.isEmpty() ? -1 : m_editor->findData(chosen));
}

// Takes a desktop entry as the editor, selects it and stores it. An entry that cannot be loaded or
// has no name returns false and changes nothing.
bool IntegrationSettingsView::chooseEditor(const QString &desktopEntryPath)
{
    const QString id = DesktopEntry::idForPath(desktopEntryPath);
    const std::optional<DesktopEntry> entry = DesktopEntry::load(desktopEntryPath, id);
    if (!entry || entry->name.isEmpty())
        return false;
    // Replaces the list instead of adding to it, so the picker offers one custom editor at a time.
    m_customEditors = {ExternalApp{entry->name, id}};
    fillEditors();
    const int index = m_editor->findData(id);
    // fillEditors has just restored the earlier pick, so the new one must be selected here. That
    // emits no activated signal, which is why the id is stored by hand next.
    m_editor->setCurrentIndex(index);
    AppDefaults::store()->setValue(kEditorKey, id);
    return true;
}

// Puts a stored editor that is not among the built-in ones back into the picker. Nothing happens
// when no editor is stored, when the built-in list already has it, or when no app is found for the
// identifier.
void IntegrationSettingsView::loadCustomEditor()
{
    const std::optional<QString> stored = AppDefaults::store()->stringValue(kEditorKey);
    if (!stored)
        return;
    for (const ExternalApp &app : ExternalApp::editors()) {
        if (app.bundleIdentifier == *stored)
            return;
    }
    if (const std::optional<ExternalApp> app = ExternalApp::preferred({}, *stored)) {
        m_customEditors = {*app};
        fillEditors();
        m_editor->setCurrentIndex(m_editor->findData(app->bundleIdentifier));
    }
}

void IntegrationSettingsView::refreshFileViewer()
{
    // What the system reports is read on a pool (the desktop's association files); the answer
    // is shown unless a change started meanwhile, whose own end reads it again.
    const quint64 generation = ++m_refreshGeneration;
    // Counts readings and changes in flight. The matching decrement stands before the early return
    // in the callback, so a discarded answer is counted off too.
    ++m_pending;
    // The task captures nothing and returns its findings by value, so it needs no access to the
    // widget from the pool thread.
    QFuture<SwitchStates> reading = ThreadPools::run(ThreadPools::utility(), [] {
        SwitchStates states;
        states.revealsFiles = SystemFileViewer::revealsFiles();
        for (const PreviewFileKind kind : allPreviewFileKinds()) {
            if (DefaultFileApps::opensFiles(kind))
                states.opensKinds.insert(kind);
        }
        return states;
    });
    ThreadPools::whenDone(reading, this, [this, generation](const SwitchStates &states) {
        --m_pending;
        // If reading 5 is under way when a click raises the generation to 6, its answer is
        // dropped. With two changes running, the reading started by the first to end is dropped as
        // well if it answers while the second still runs; the second then starts its own.
        if (generation != m_refreshGeneration || m_changesRunning > 0)
            return;
        m_revealsFiles->setChecked(states.revealsFiles);
        m_opensKinds = states.opensKinds;
        for (auto it = m_kinds.begin(); it != m_kinds.end(); ++it)
            it.value()->setChecked(m_opensKinds.contains(it.key()));
        judgeRefusal(m_viewerRefusal, m_viewerError, states.revealsFiles);
        // Dereferencing kind is valid because refuse fills m_refusal just when it was given a
        // kind.
        if (m_refusal)
            judgeRefusal(m_refusal, m_error, m_opensKinds.contains(*m_refusal->kind));
    });
}

// An empty kind means the folder switch. The document kinds share one refusal and one line, so a
// later failure replaces an earlier one. The shown state starts empty, for the next accepted
// reading to fill in.
void IntegrationSettingsView::refuse(std::optional<PreviewFileKind> kind, const QString &failure)
{
    (kind ? m_refusal : m_viewerRefusal) = Refusal{kind, std::nullopt};
    showFailure(kind ? m_error : m_viewerError, failure);
}

void IntegrationSettingsView::judgeRefusal(std::optional<Refusal> &refusal, QLabel *line,
                                           bool state)
{
    // The sentence tells why the switch shows what the first reading after the refusal found;
    // a reading that finds another state (the window shown again after the desktop's settings
    // changed, or another change) finds it no longer true.
    if (!refusal)
        return;
    // Say turning a kind on fails. The first reading finds it off and records false; further
    // readings of false keep the sentence, and one that finds true removes it.
    if (!refusal->shownState) {
        refusal->shownState = state;
        return;
    }
    if (*refusal->shownState == state)
        return;
    refusal.reset();
    line->clear();
    line->hide();
}

void IntegrationSettingsView::setOpens(bool on, PreviewFileKind kind)
{
    // The switch follows the click at once; the system's answer comes when the task ends.
    if (on)
        m_opensKinds.insert(kind);
    else
        m_opensKinds.remove(kind);
    m_kinds.value(kind)->setChecked(on);
    // The error line is shared by all kinds, so a click on any of them clears the message an
    // earlier one left.
    m_refusal.reset();
    m_error->clear();
    m_error->hide();
    ++m_pending;
    ++m_changesRunning;
    ++m_refreshGeneration; // a reading started before the click must not undo it
    // The lambda captures nothing and takes its values as parameters: these are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension. The QPointer shows afterwards whether the page still exists.
    [](QPointer<IntegrationSettingsView> view, bool switchOn, PreviewFileKind which) -> QCoro::Task<> {
        // One kind can cover several type identifiers, and each of those several MIME types; all
        // are claimed together.
        QStringList types;
        for (const QString &identifier : typeIdentifiers(which))
            types += ContentTypes::mimeTypes(identifier);
        std::optional<QString> failure;
        // The entry offers Tovrel for the types before it becomes their default, and after the
        // change for exactly what it opens then (see ApplicationEntry).
        bool claimed = false;
        // Turning a kind off needs no claim. If the claim fails when turning it on, the default is
        // not touched and the failure goes straight to the error line.
        if (switchOn) {
            QFuture<bool> claiming = ThreadPools::run(
                ThreadPools::utility(), [types] { return ApplicationEntry::claim(types); });
            claimed = co_await claiming;
            if (!claimed)
                failure = entryFailure();
        }
        if (!failure) {
            try {
                co_await DefaultFileApps::setOpensFiles(switchOn, which);
            } catch (const WorkspaceError &error) {
                failure = error.description;
            }
            // Named, not temporaries inside co_await: g++ 12 destroys those twice.
            const QStringList released = claimed ? types : QStringList();
            // Runs after a failed change too, so types claimed for it are let go again. Turning a
            // kind off passes an empty list, which still lets the entry be settled.
            QCoro::Task<> settling = settleEntry(released);
            co_await settling;
        }
        if (!view)
            co_return;
        // The counters drop before the new reading starts, because an answer is ignored while a
        // change counts as running. The refusal is recorded before it as well, so that this
        // reading supplies its shown state.
        --view->m_pending;
        --view->m_changesRunning;
        if (failure)
            view->refuse(which, *failure);
        view->refreshFileViewer();
    }(this, on, kind);
}

void IntegrationSettingsView::setRevealsFiles(bool on)
{
    // As a document kind's switch: a change that fails says why under the switch, which then
    // shows what the system reports.
    m_viewerRefusal.reset();
    m_viewerError->clear();
    m_viewerError->hide();
    ++m_pending;
    ++m_changesRunning;
    ++m_refreshGeneration;
    [](QPointer<IntegrationSettingsView> view, bool switchOn) -> QCoro::Task<> {
        // Claim, change and release run one after another in a single pool task, so one await
        // covers them all. The result is empty on success and the reason otherwise.
        QFuture<std::optional<QString>> switching = ThreadPools::run(
            ThreadPools::utility(), [switchOn]() -> std::optional<QString> {
                const QStringList types{QStringLiteral("inode/directory")};
                if (switchOn && !ApplicationEntry::claim(types))
                    return entryFailure();
                const std::optional<WorkspaceError> error
                    = SystemFileViewer::setRevealsFiles(switchOn);
                // Comes before the error is examined, so the claimed type is released whether or
                // not the change worked.
                ApplicationEntry::release(switchOn ? types : QStringList());
                if (error)
                    return error->description;
                return std::nullopt;
            });
        const std::optional<QString> failure = co_await switching;
        if (!view)
            co_return;
        --view->m_pending;
        --view->m_changesRunning;
        if (failure)
            view->refuse(std::nullopt, *failure);
        view->refreshFileViewer();
    }(this, on);
}

void IntegrationSettingsView::updateNewTab()
{
    // Changes just whether the box can be clicked; its check mark and the stored setting survive a
    // switch to a terminal without new tabs. With no terminal selected the identifier passed is an
    // empty string.
    m_newTab->setEnabled(TerminalLauncher::opensNewTabs(m_terminal->currentData().toString()));
}

void IntegrationSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Repeated at each show, so an editor stored since the last time and defaults changed outside
    // the program are picked up.
    loadCustomEditor();
    refreshFileViewer();
}
