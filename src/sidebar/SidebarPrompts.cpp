/*
 * Builds each sidebar question as a Prompt value, passes it to run() and, on a confirming Answer,
 * makes the change through the sidebar store or the tag store. run() prefers an installed runner
 * and otherwise picks the field dialog or the alert by the prompt's hasField. The dialogs block in
 * a nested event loop, so each operation reads as straight code: look up, ask, then change. Only
 * eject() works the other way round, acting first and speaking up only on failure.
 */
#include "SidebarPrompts.h"

#include "platform/AlertPresenter.h"
#include "sidebar/SidebarStore.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace SidebarPrompts
{

namespace
{

const QString cancelTitle = QStringLiteral("キャンセル");
const QString createTitle = QStringLiteral("作成");
const QString changeTitle = QStringLiteral("変更");
const QString deleteTitle = QStringLiteral("削除");

// Holds the one runner of the process. The reference lets setRunner() assign to it, and a
// default-constructed std::function is empty, which run() takes as "use the built-in dialogs".
Runner &installedRunner()
{
    static Runner runner;
    return runner;
}

// A naming prompt: the texts above a 280 × 24 field, the confirming button (the default) and
// キャンセル; typing starts in the field at once.
Answer runFieldDialog(const Prompt &prompt)
{
    // Lives on the stack and owns the layout, labels and field made below, so all of them go when
    // the function returns.
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("sidebarPrompt"));
    dialog.setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(&dialog);

    auto *title = new QLabel(prompt.title, &dialog);
    title->setObjectName(QStringLiteral("promptTitle"));
    // The title can carry a section or tag name typed by the user. With the label's default
    // format, a name that looks like markup would be rendered as rich text instead of shown as
    // written.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    // An empty message adds no label, so the field follows the title directly, as when a section
    // is renamed.
    if (!prompt.message.isEmpty()) {
        auto *message = new QLabel(prompt.message, &dialog);
        message->setObjectName(QStringLiteral("promptMessage"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        layout->addWidget(message);
    }

    auto *field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("promptField"));
    field->setFixedSize(280, 24);
    field->setText(prompt.fieldText);
    field->setPlaceholderText(prompt.placeholder);
    layout->addWidget(field);

    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *confirm = buttons->addButton(prompt.confirmTitle, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancelTitle, QDialogButtonBox::RejectRole);
    // As the default button it is pressed by Return in the field, so a name can be typed and
    // confirmed from the keyboard.
    confirm->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    field->setFocus();
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    // The text is copied out while the dialog still exists. It is filled after a cancel too, so
    // callers must look at confirmed before using it.
    return {confirmed, field->text()};
}

// A confirmation: an alert with the confirming button first and キャンセル.
Answer runAlert(const Prompt &prompt)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Alert::Style::warning;
    alert.title = prompt.title;
    alert.message = prompt.message;
    alert.buttons = {
        {prompt.confirmTitle,
         prompt.isDestructive ? AlertPresenter::Button::Role::destructive
                              : AlertPresenter::Button::Role::normal},
        {cancelTitle, AlertPresenter::Button::Role::cancel},
    };
    // Result 0 is the confirming button, the first in the list above. Changing the order of the
    // buttons means changing this comparison, or cancelling would count as confirming. The
    // answer's text stays empty, as an alert has no field.
    return {AlertPresenter::present(alert, QApplication::activeWindow()) == 0, {}};
}

// A message with the platform's single button.
void tell(const QString &title, const QString &message)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Alert::Style::warning;
    alert.title = title;
    alert.message = message;
    AlertPresenter::present(alert, QApplication::activeWindow());
}

// Sets hasField, which is what sends the prompt to the field dialog in run(). isDestructive keeps
// its default of false, and the field dialog does not look at it.
Prompt namingPrompt(const QString &title, const QString &message, const QString &text,
                    const QString &placeholder, const QString &confirm)
{
    Prompt prompt;
    prompt.title = title;
    prompt.message = message;
    prompt.hasField = true;
    prompt.fieldText = text;
    prompt.placeholder = placeholder;
    prompt.confirmTitle = confirm;
    return prompt;
}

} // namespace

void setRunner(Runner runner)
{
    installedRunner() = std::move(runner);
}

Answer run(const Prompt &prompt)
{
    // Looked up at each prompt, so a runner set or emptied between two prompts takes effect from
    // the next one. An installed runner gets both kinds of prompt, with and without a field.
    if (installedRunner())
        return installedRunner()(prompt);
    return prompt.hasField ? runFieldDialog(prompt) : runAlert(prompt);
}

void createSection(const QList<QUrl> &placing, SidebarStore *store)
{
    const Answer answer = run(namingPrompt(
        QStringLiteral("セクションを作って置く"),
        QStringLiteral("サイドバーに新しい見出しを作り、選んだ項目をそこに置きます。項目には何も付きません。"),
        {}, QStringLiteral("セクションの名前"), createTitle));
    if (!answer.confirmed)
        return;
    const auto section = store->createSection(answer.text, std::nullopt);
    // When the store makes no section from the typed text, nothing is placed and no message is
    // shown.
    if (!section)
        return;
    // Goes through the list in its own order; as each one lands at the end of the section, the
    // items keep the order they had in the list.
    for (const QUrl &url : placing)
        store->placeURL(url, *section);
}

void createSection(const std::optional<SidebarSection> &before, SidebarStore *store)
{
    const Answer answer = run(namingPrompt(
        QStringLiteral("セクションを作る"),
        QStringLiteral("サイドバーでタグ・フォルダ・ファイルをまとめる見出しです。項目には何も付きません。"
                       "作ったら、タグやフォルダをドラッグして入れてください。"),
        {}, QStringLiteral("セクションの名前"), createTitle));
    if (answer.confirmed)
        store->createSection(answer.text, before);
}

void createSubsection(const QUuid &parentID, SidebarStore *store)
{
    const Answer answer = run(namingPrompt(
        QStringLiteral("「") + store->displayPath(parentID) + QStringLiteral("」の中にサブセクションを作る"),
        QStringLiteral("セクションの中をさらに分ける見出しです。項目には何も付きません。"
                       "作ったら、タグやフォルダをドラッグして入れてください。"),
        {}, QStringLiteral("サブセクションの名前"), createTitle));
    if (answer.confirmed)
        store->createSubsection(answer.text, parentID);
}

void renameSection(const QUuid &sectionID, SidebarStore *store)
{
    const auto section = store->customSection(sectionID);
    // An ID that no longer names a custom section ends here, before any prompt. The lookup also
    // supplies the current name that the field starts with.
    if (!section)
        return;
    const Answer answer = run(namingPrompt(QStringLiteral("セクションの名前を変更"), {}, section->name,
                                           QStringLiteral("セクションの名前"), changeTitle));
    if (answer.confirmed)
        store->renameSection(sectionID, answer.text);
}

void deleteSection(const QUuid &sectionID, SidebarStore *store)
{
    const auto section = store->customSection(sectionID);
    if (!section)
        return;
    // Only a section with items asks first; an empty one goes straight to the deletion below.
    // isDestructive stays false here, so the confirming button has the normal role, unlike in
    // deleteTag(), which really removes data.
    if (!section->items.isEmpty()) {
        Prompt prompt;
        prompt.title = QStringLiteral("セクション「") + section->name + QStringLiteral("」を削除しますか？");
        prompt.message = QStringLiteral("中の項目とサブセクションはサイドバーから外れるだけで、"
                                        "フォルダ・ファイル・タグはそのまま残ります。");
        prompt.confirmTitle = deleteTitle;
        if (!run(prompt).confirmed)
            return;
    }
    store->deleteSection(sectionID);
}

void createTag(const std::optional<Tag> &parent, TagStore *tags,
               const std::optional<SidebarSection> &placing, SidebarStore *store)
{
    QString title;
    // The parent decides the title when both parent and placing are given; the new tag is still
    // placed in the section afterwards.
    if (parent)
        title = QStringLiteral("「") + parent->name + QStringLiteral("」の下にタグを作る");
    else if (placing)
        title = QStringLiteral("タグを作ってここに置く");
    else
        title = QStringLiteral("タグを作る");
    const Answer answer = run(namingPrompt(
        title, QStringLiteral("/ で区切ると階層になります（例: 仕事/案件A）。"), {},
        QStringLiteral("タグの名前"), createTitle));
    if (!answer.confirmed)
        return;
    // The typed text is appended to the parent's full name: below 仕事, typing 案件A asks the store
    // for 仕事/案件A. Without a parent the text is passed unchanged, so a slash typed by the user can
    // still name a level.
    const QString prefix = parent ? parent->name + u'/' : QString();
    const auto tag = tags->createTag(prefix + answer.text);
    // Placed only if the store returned a tag. The sidebar store is used only here, so it plays no
    // part when no section is given.
    if (tag && placing)
        store->placeTag(tag->id, *placing);
}

void renameTag(const Tag &tag, TagStore *tags)
{
    const Answer answer = run(namingPrompt(
        QStringLiteral("タグの名前を変更"),
        QStringLiteral("下の階層のタグの名前もいっしょに変わります。/ で区切ると階層になります。"),
        tag.name, QStringLiteral("タグの名前"), changeTitle));
    // The order matters: a cancelled prompt returns before renameTag() is called, and a successful
    // rename returns after it. Only a confirmed name that the store refused reaches the alert
    // below.
    if (!answer.confirmed || tags->renameTag(tag.id, answer.text))
        return;
    tell(QStringLiteral("「") + answer.text + QStringLiteral("」には変えられません。"),
         QStringLiteral("同じ名前のタグがあるか、名前が空です。"));
}

void deleteTag(const Tag &tag, TagStore *tags)
{
    Prompt prompt;
    prompt.title = QStringLiteral("タグ「") + tag.name + QStringLiteral("」を削除しますか？");
    prompt.message = QStringLiteral("下の階層のタグも削除し、付けていた項目からも外します。ファイル自体は消えません。");
    prompt.confirmTitle = deleteTitle;
    // Gives the confirming button the destructive role in runAlert().
    prompt.isDestructive = true;
    if (run(prompt).confirmed)
        tags->deleteTag(tag.id);
}

void renameItem(const SidebarItem &item, const SidebarSection &section, SidebarStore *store)
{
    // The natural name is only the placeholder, while the field starts with the entry's own name.
    // Clearing the field therefore sends the store an empty text, not the natural name.
    const Answer answer = run(namingPrompt(
        QStringLiteral("表示名を変更"),
        QStringLiteral("サイドバーに出す名前だけが変わります（フォルダやタグの名前は変わりません）。"
                       "空にすると元の名前に戻ります。"),
        item.name, store->naturalName(item), changeTitle));
    if (answer.confirmed)
        store->renameItem(item.id(), section, answer.text);
}

// The volume is taken by value so that the coroutine keeps its own copy: its name is needed for
// the alert after the wait, when a caller's object may be gone.
QCoro::Task<> eject(SidebarItem volume, SidebarStore *store)
{
    // Named task: see ThreadPools.h. The store is not touched after the wait.
    auto ejecting = store->eject(volume);
    const std::optional<QString> failure = co_await ejecting;
    // A value is the text of what went wrong and becomes the alert's message; an empty optional
    // means the eject succeeded, and nothing is shown.
    if (failure)
        tell(QStringLiteral("「") + volume.name + QStringLiteral("」を取り出せませんでした。"), *failure);
}

} // namespace SidebarPrompts
