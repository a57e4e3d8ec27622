#include "MimeFixture.h"
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "platform/ContentTypes.h"
#include "platform/DefaultsStore.h"
#include "platform/DesktopEntry.h"
#include "platform/DisplayFormat.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "settings/ApplicationChooser.h"
#include "settings/ApplicationEntry.h"
#include "settings/IntegrationSettingsView.h"
#include "settings/ShortcutStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTreeView>

namespace
{
const QStringList kKeys{"terminalBundleIdentifier", "editorBundleIdentifier",
                        "openTerminalInNewTab", "previousFileHandlers", "shortcutOverrides"};
const QString kTerminal = QStringLiteral("openInTerminal:|ターミナルで開く");
const QString kEditor = QStringLiteral("openInEditor:|エディタで開く");

// The two commands of the main menu whose keys the tab names, as the application builds them.
struct MainMenuFixture
{
    MenuModel model;
    MainMenuFixture()
    {
        auto file = model.addMenu(QStringLiteral("ファイル"));
        file->addItem(QStringLiteral("ターミナルで開く"), QStringLiteral("openInTerminal:"),
                      QStringLiteral("t"), KeyEquivalent::command | KeyEquivalent::option);
        file->addItem(QStringLiteral("エディタで開く"), QStringLiteral("openInEditor:"),
                      QStringLiteral("e"), KeyEquivalent::command | KeyEquivalent::option);
        ShortcutStore::resetForTesting();
        MenuModel::setMainMenu(&model);
        ShortcutStore::apply(&model);
    }
    ~MainMenuFixture() { ShortcutStore::resetForTesting(); }
};

QStringList groupTitles(const QWidget &view)
{
    QStringList titles;
    for (const QGroupBox *group : view.findChildren<QGroupBox *>())
        titles.append(group->title());
    return titles;
}
// Each switch runs the xdg-mime script several times, and each run starts a dozen processes:
// on a loaded machine that takes well over QTRY's five seconds.
constexpr int xdgTimeoutMs = 60000;
} // namespace

// Against a private world of desktop entries: two other applications, a file manager and a viewer
// of every previewed kind, installed and indexed as packages leave them with no default named
// anywhere, and gio and xdg-mime, reading the same association files, as the judges of what the
// desktop now does.
class tst_IntegrationSettingsView : public QObject
{
    Q_OBJECT

    MimeFixture m_fixture;

private Q_SLOTS:
    void init()
    {
        m_fixture.reset();
        for (const QString &key : kKeys)
            AppDefaults::store()->remove(key);
        QStringList types{"inode/directory"};
        for (const PreviewFileKind kind : allPreviewFileKinds()) {
            for (const QString &identifier : typeIdentifiers(kind))
                types += ContentTypes::mimeTypes(identifier);
        }
        m_fixture.addApplication(m_fixture.systemApplications(), "files.desktop",
                                 {"inode/directory"});
        m_fixture.addApplication(m_fixture.systemApplications(), "viewer.desktop", types);
        MimeFixture::index(m_fixture.systemApplications());
    }

    void openingWritesNothing()
    {
        QSignalSpy writes(AppDefaults::store(), &DefaultsStore::valueChanged);
        IntegrationSettingsView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.close();
        QCOMPARE(writes.count(), 0);
        QVERIFY(!QFile::exists(MimeFixture::userList()));
        QVERIFY(!QFile::exists(ApplicationEntry::userPath()));
        QVERIFY(!view.folderViewerSwitch()->isChecked());
        for (const PreviewFileKind kind : allPreviewFileKinds())
            QVERIFY(!view.kindSwitch(kind)->isChecked());
        // iTerm2 is never installed here: still offered, marked.
        QVERIFY(view.terminalPicker()->findText(QStringLiteral("iTerm2（未インストール）")) >= 0);
    }

    // The terminal and the editor are titled with the keys of their menu commands as the user
    // has them: stored before the tab opens, or changed, taken away or reset while it is open.
    void titlesNameTheKeysAsSet_data()
    {
        QTest::addColumn<QString>("before"); // a key stored for the terminal before opening
        QTest::addColumn<QString>("change"); // "set", "remove", "reset" while open, or none
        QTest::addColumn<QString>("terminal");
        QTest::newRow("built-in keys") << "" << "" << "ターミナル（Ctrl+Alt+T）";
        QTest::newRow("a key stored before") << "y" << "" << "ターミナル（Ctrl+Shift+Y）";
        QTest::newRow("a key set while open") << "" << "set" << "ターミナル（Ctrl+Shift+Y）";
        QTest::newRow("the key taken away while open") << "" << "remove" << "ターミナル";
        QTest::newRow("reset while open") << "y" << "reset" << "ターミナル（Ctrl+Alt+T）";
    }

    void titlesNameTheKeysAsSet()
    {
        QFETCH(QString, before);
        QFETCH(QString, change);
        QFETCH(QString, terminal);
        MainMenuFixture menu;
        const KeyCombo chosen{QStringLiteral("y"), KeyEquivalent::command | KeyEquivalent::shift};
        if (!before.isEmpty())
            ShortcutStore::set(chosen, kTerminal);
        IntegrationSettingsView view;
        view.show();
        if (change == QLatin1String("set")) {
            ShortcutStore::set(chosen, kTerminal);
        } else if (change == QLatin1String("remove")) {
            ShortcutStore::set(KeyCombo{}, kTerminal);
        } else if (change == QLatin1String("reset")) {
            ShortcutStore::setOverrides({});
            ShortcutStore::apply(MenuModel::mainMenu());
        }
        const QStringList titles = groupTitles(view);
        QVERIFY2(titles.contains(terminal), qPrintable(titles.join(u'|')));
        QVERIFY2(titles.contains(QStringLiteral("エディタ（Ctrl+Alt+E）")),
                 qPrintable(titles.join(u'|')));
    }

    // A kind switched on becomes Tovrel's; switched off, the earlier handler comes back.
    void documentKindOnAndOff()
    {
        IntegrationSettingsView view;
        view.show();
        QCheckBox *csv = view.kindSwitch(PreviewFileKind::csv);
        csv->click();
        QVERIFY(csv->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingChanges(), 0, xdgTimeoutMs);
        QVERIFY(csv->isChecked());
        QCOMPARE(MimeFixture::xdgMimeDefault("text/csv"), QStringLiteral("tovrel.desktop"));
        QCOMPARE(MimeFixture::xdgMimeDefault("text/tab-separated-values"),
                 QStringLiteral("tovrel.desktop"));
        // The entry it became the default through names this program.
        QVERIFY(MimeFixture::readFile(ApplicationEntry::userPath())
                    .contains(("Exec=" + QCoreApplication::applicationFilePath()).toUtf8()));
        QVERIFY(!view.kindSwitch(PreviewFileKind::pdf)->isChecked());

        csv->click();
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingChanges(), 0, xdgTimeoutMs);
        QVERIFY(!csv->isChecked());
        QCOMPARE(MimeFixture::xdgMimeDefault("text/csv"), QStringLiteral("viewer.desktop"));
        QVERIFY(view.errorLine()->isHidden());
    }

    // When the associations cannot be written the switch goes back and says why; the next
    // switch clears the line.
    void refusedChangeShowsTheError()
    {
        QVERIFY(QDir().mkpath(MimeFixture::userList())); // a folder where the file must go
        IntegrationSettingsView view;
        view.show();
        QCheckBox *pdf = view.kindSwitch(PreviewFileKind::pdf);
        // (No look at the switch in between: the refusal comes so fast that a loaded machine can
        // finish it before the click returns.)
        pdf->click();
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingChanges(), 0, xdgTimeoutMs);
        QVERIFY(!pdf->isChecked());
        QVERIFY(!view.errorLine()->isHidden());
        QVERIFY(view.errorLine()->text().startsWith(QStringLiteral("既定のアプリを変えられませんでした（")));
        QCOMPARE(MimeFixture::xdgMimeDefault("application/pdf"), QStringLiteral("viewer.desktop"));

        QVERIFY(QDir(MimeFixture::userList()).removeRecursively());
        view.kindSwitch(PreviewFileKind::csv)->click();
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingChanges(), 0, xdgTimeoutMs);
        QVERIFY(view.errorLine()->isHidden());
        QVERIFY(view.kindSwitch(PreviewFileKind::csv)->isChecked());
    }

    // Where the desktop's own list names another folder application, the folder switch says so
    // under itself, as a document kind's switch does, and shows what the desktop does; its next
    // change clears the line.
    void folderSwitchRefusedByTheDesktopsList()
    {
        qputenv("XDG_CURRENT_DESKTOP", "X-Test");
        const QString desktopList = MimeFixture::configHome() + "/x-test-mimeapps.list";
        MimeFixture::writeFile(desktopList,
                               "[Default Applications]\ninode/directory=files.desktop;\n");
        IntegrationSettingsView view;
        view.show();
        QCheckBox *folder = view.folderViewerSwitch();
        folder->click();
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingChanges(), 0, xdgTimeoutMs);
        QVERIFY(!folder->isChecked());
        QVERIFY(!view.folderViewerErrorLine()->isHidden());
        QCOMPARE(view.folderViewerErrorLine()->text(),
                 QStringLiteral("既定のアプリを変えられませんでした（デスクトップ環境の設定で "
                                "files.desktop が inode/directory の既定のアプリになっています）"));
        QVERIFY(view.errorLine()->isHidden());
        QCOMPARE(MimeFixture::gioDefault("inode/directory"), QStringLiteral("files.desktop"));

        QVERIFY(QFile::remove(desktopList));
        folder->click();
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingChanges(), 0, xdgTimeoutMs);
        QVERIFY(folder->isChecked());
        QVERIFY(view.folderViewerErrorLine()->isHidden());
        QCOMPARE(MimeFixture::gioDefault("inode/directory"), QStringLiteral("tovrel.desktop"));
    }

    // Where the desktop's own list names Tovrel for a type, switching it off cannot give the type
    // back: the switch says so under itself and stays on, as the desktop still opens the type
    // with Tovrel, and the user's list is left as it was.
    void switchingOffSaysWhyItStaysOn_data()
    {
        QTest::addColumn<QString>("name"); // "folder", or a kind's raw text
        QTest::addColumn<QString>("type");
        QTest::newRow("folder viewer") << "folder" << "inode/directory";
        QTest::newRow("PDF") << "pdf" << "application/pdf";
    }

    void switchingOffSaysWhyItStaysOn()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        IntegrationSettingsView view;
        view.show();
        QCheckBox *box = name == QLatin1String("folder")
            ? view.folderViewerSwitch()
            : view.kindSwitch(*previewFileKindFromString(name));
        QLabel *line = name == QLatin1String("folder") ? view.folderViewerErrorLine()
                                                       : view.errorLine();
        box->click();
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingChanges(), 0, xdgTimeoutMs);
        QVERIFY(box->isChecked());
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        MimeFixture::writeFile(MimeFixture::configHome() + "/gnome-mimeapps.list",
                               "[Default Applications]\n" + type.toUtf8() + "=tovrel.desktop;\n");
        const QByteArray userList = MimeFixture::readFile(MimeFixture::userList());

        box->click();
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingChanges(), 0, xdgTimeoutMs);
        QVERIFY(box->isChecked());
        QVERIFY(!line->isHidden());
        const QString refusal = QStringLiteral("既定のアプリを変えられませんでした（デスクトップ環境の"
                                               "設定で tovrel.desktop が ")
            + type + QStringLiteral(" の既定のアプリになっています）");
        QCOMPARE(line->text(), refusal);
        QCOMPARE(MimeFixture::gioDefault(type), QStringLiteral("tovrel.desktop"));
        QCOMPARE(MimeFixture::readFile(MimeFixture::userList()), userList);
    }

    // A refusal said under a switch is said while it holds: the window shown again after the
    // desktop's list has come to name Tovrel shows the switch on and the sentence gone; shown
    // again on the same state, the switch and its sentence are as they were.
    void refusalIsSaidWhileItHolds_data()
    {
        QTest::addColumn<QString>("name"); // "folder", or a kind's raw text
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("other"); // what the desktop's list names first
        QTest::addColumn<bool>("changed");  // whether it names Tovrel when the window shows again
        QTest::newRow("folder viewer, the desktop's list changed")
            << "folder" << "inode/directory" << "files.desktop" << true;
        QTest::newRow("folder viewer, nothing changed")
            << "folder" << "inode/directory" << "files.desktop" << false;
        QTest::newRow("PDF, the desktop's list changed")
            << "pdf" << "application/pdf" << "viewer.desktop" << true;
    }

    void refusalIsSaidWhileItHolds()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, other);
        QFETCH(bool, changed);
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        const QString desktopList = MimeFixture::configHome() + "/gnome-mimeapps.list";
        MimeFixture::writeFile(desktopList, "[Default Applications]\n" + type.toUtf8() + '='
                                                + other.toUtf8() + ";\n");
        IntegrationSettingsView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCheckBox *box = name == QLatin1String("folder")
            ? view.folderViewerSwitch()
            : view.kindSwitch(*previewFileKindFromString(name));
        QLabel *line = name == QLatin1String("folder") ? view.folderViewerErrorLine()
                                                       : view.errorLine();
        box->click();
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingChanges(), 0, xdgTimeoutMs);
        QVERIFY(!box->isChecked());
        const QString refusal = QStringLiteral("既定のアプリを変えられませんでした（デスクトップ環境の"
                                               "設定で ")
            + other + QStringLiteral(" が ") + type
            + QStringLiteral(" の既定のアプリになっています）");
        QCOMPARE(line->text(), refusal);
        QVERIFY(!line->isHidden());

        view.hide();
        if (changed) {
            // Tovrel's entry, written for the switch, is installed: the desktop's list names it.
            MimeFixture::writeFile(desktopList, "[Default Applications]\n" + type.toUtf8()
                                                    + "=tovrel.desktop;\n");
            QCOMPARE(MimeFixture::gioDefault(type), QStringLiteral("tovrel.desktop"));
        }
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE_WITH_TIMEOUT(view.pendingChanges(), 0, xdgTimeoutMs);
        QCOMPARE(box->isChecked(), changed);
        QCOMPARE(line->isHidden(), changed);
        QCOMPARE(line->text(), changed ? QString() : refusal);
    }

    // Each switch shows what the desktop does with its type, whatever was switched before: the
    // type Tovrel's desktop entry lists but the user never switched shows off, as it is.
    void switchesShowWhatTheDesktopDoes_data()
    {
        QTest::addColumn<QStringList>("clicks"); // "folder", or a kind's raw text
        QTest::newRow("folder viewer on") << QStringList{"folder"};
        QTest::newRow("folder viewer off") << QStringList{"folder", "folder"};
        QTest::newRow("folder viewer on, off, on") << QStringList{"folder", "folder", "folder"};
        QTest::newRow("PDF on") << QStringList{"pdf"};
        QTest::newRow("PDF off") << QStringList{"pdf", "pdf"};
        QTest::newRow("PDF on, off, on") << QStringList{"pdf", "pdf", "pdf"};
    }

    void switchesShowWhatTheDesktopDoes()
    {
        QFETCH(QStringList, clicks);
        IntegrationSettingsView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto switchFor = [&](const QString &name) {
            return name == QLatin1String("folder")
                ? view.folderViewerSwitch()
                : view.kindSwitch(*previewFileKindFromString(name));
        };
        for (const QString &name : clicks) {
            switchFor(name)->click();
            QTRY_COMPARE_WITH_TIMEOUT(view.pendingChanges(), 0, xdgTimeoutMs);
            QVERIFY(view.errorLine()->isHidden());
            QVERIFY(view.folderViewerErrorLine()->isHidden());
        }

        // The switch clicked an odd number of times is on, every other one off...
        const QString clicked = clicks.first();
        QStringList names{"folder"};
        for (const PreviewFileKind kind : allPreviewFileKinds())
            names.append(toString(kind));
        for (const QString &name : std::as_const(names)) {
            const bool on = name == clicked && clicks.size() % 2 == 1;
            QVERIFY2(switchFor(name)->isChecked() == on, qPrintable(name));
            // ...and that is what the desktop does.
            const QString type = name == QLatin1String("folder")
                ? QStringLiteral("inode/directory")
                : ContentTypes::mimeTypes(typeIdentifiers(*previewFileKindFromString(name)).first())
                      .first();
            const QString gio = MimeFixture::gioDefault(type);
            QVERIFY2((gio == QLatin1String("tovrel.desktop")) == on, qPrintable(type + ": " + gio));
            // xdg-mime, slower, for the switched type and one never switched.
            if (name == clicked || name == QLatin1String("markdown"))
                QCOMPARE(MimeFixture::xdgMimeDefault(type), gio);
        }
    }

    // Where no application indexes the previewed types (a text editor for text/plain is all
    // there is), xdg-mime takes any entry whose MimeType= names a type: Tovrel's entry offers it
    // only for what its switches hold, so that xdg-mime, gio and the switches agree on every type,
    // before a switch, while it is on and after it is off again.
    void entryOffersOnlyWhatIsSwitchedOn_data()
    {
        QTest::addColumn<QStringList>("clicks"); // "folder", or a kind's raw text
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("PDF on") << QStringList{"pdf"} << QStringList{"application/pdf"};
        QTest::newRow("PDF on, off") << QStringList{"pdf", "pdf"} << QStringList{};
        QTest::newRow("CSV on") << QStringList{"csv"}
                                << QStringList{"text/csv", "text/tab-separated-values"};
        QTest::newRow("folder viewer on") << QStringList{"folder"} << QStringList{"inode/directory"};
        QTest::newRow("folder viewer on, off") << QStringList{"folder", "folder"} << QStringList{};
    }

    void entryOffersOnlyWhatIsSwitchedOn()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, offered);
        m_fixture.reset();
        m_fixture.addApplication(m_fixture.systemApplications(), "editor.desktop", {"text/plain"});
        MimeFixture::index(m_fixture.systemApplications());
        QStringList types{"inode/directory"};
        for (const PreviewFileKind kind : allPreviewFileKinds()) {
            for (const QString &identifier : typeIdentifiers(kind))
                types += ContentTypes::mimeTypes(identifier);
        }

        IntegrationSettingsView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (const QString &name : std::as_const(clicks)) {
            QCheckBox *box = name == QLatin1String("folder")
                ? view.folderViewerSwitch()
                : view.kindSwitch(*previewFileKindFromString(name));
            box->click();
            QTRY_COMPARE_WITH_TIMEOUT(view.pendingChanges(), 0, xdgTimeoutMs);
            QVERIFY(view.errorLine()->isHidden());
        }

        const std::optional<DesktopEntry> entry
            = DesktopEntry::load(ApplicationEntry::userPath(), QStringLiteral("tovrel.desktop"));
        QVERIFY(entry);
        QCOMPARE(entry->mimeTypes, offered);
        // gio on every type; xdg-mime, slower, on the switched ones and those seen going wrong.
        QStringList asked = offered;
        asked += QStringList{"text/markdown", "video/mp4", "audio/mpeg", "image/webp",
                             "image/heif", "image/bmp", "application/pdf", "inode/directory"};
        for (const QString &type : std::as_const(types)) {
            const bool tovrel = offered.contains(type);
            const QString gio = MimeFixture::gioDefault(type);
            QVERIFY2((gio == QLatin1String("tovrel.desktop")) == tovrel, qPrintable(type + ": " + gio));
            if (!asked.contains(type))
                continue;
            const QString xdgMime = MimeFixture::xdgMimeDefault(type);
            QVERIFY2((xdgMime == QLatin1String("tovrel.desktop")) == tovrel,
                     qPrintable(type + ": " + xdgMime));
        }
    }

    // Only terminals that open tabs here enable the switch, and its note names those alone
    // (iTerm2 has no Linux build); its stored value stays as it was.
    void newTabFollowsTheTerminal_data()
    {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<bool>("opensTabs");
        QTest::newRow("Ghostty") << "com.mitchellh.ghostty" << false;
        QTest::newRow("iTerm2, never installed here") << "com.googlecode.iterm2" << false;
        QTest::newRow("WezTerm") << "com.github.wez.wezterm" << true;
    }
    void newTabFollowsTheTerminal()
    {
        QFETCH(QString, terminal);
        QFETCH(bool, opensTabs);
        AppDefaults::store()->setBool(QStringLiteral("openTerminalInNewTab"), true);
        IntegrationSettingsView view;
        QComboBox *picker = view.terminalPicker();
        picker->setCurrentIndex(picker->findData(terminal));
        QVERIFY(picker->currentIndex() >= 0);
        Q_EMIT picker->activated(picker->currentIndex());
        QCOMPARE(view.newTabSwitch()->isEnabled(), opensTabs);
        QCOMPARE(view.newTabSwitch()->isChecked(), true);
        QCOMPARE(AppDefaults::store()->stringValue(QStringLiteral("terminalBundleIdentifier")),
                 terminal);
        QCOMPARE(AppDefaults::store()->boolValue(QStringLiteral("openTerminalInNewTab")), true);

        QStringList notes;
        for (const QLabel *label : view.findChildren<QLabel *>()) {
            if (label->text().startsWith(QStringLiteral("新しいタブで")))
                notes.append(label->text());
        }
        QCOMPARE(notes, QStringList{QStringLiteral(
                            "新しいタブで開けるのは WezTerm です。それ以外は新しいウィンドウで開きます。")});
    }

    // An editor picked from the desktop entries gets its own row, selected and stored; shown
    // again later, the stored editor still has its row.
    void editorFromTheDesktopEntries()
    {
        const QString entry = m_fixture.addApplication(m_fixture.systemApplications(),
                                                       "writer.desktop", {"text/plain"});
        {
            IntegrationSettingsView view;
            QVERIFY(!view.chooseEditor(m_fixture.logs())); // no application
            QVERIFY(view.chooseEditor(entry));
            QCOMPARE(view.editorPicker()->currentData().toString(), QStringLiteral("writer.desktop"));
            QCOMPARE(view.editorPicker()->currentText(), QStringLiteral("writer.desktop"));
            QCOMPARE(AppDefaults::store()->stringValue(QStringLiteral("editorBundleIdentifier")),
                     QStringLiteral("writer.desktop"));
        }
        IntegrationSettingsView view;
        view.show();
        QCOMPARE(view.editorPicker()->currentData().toString(), QStringLiteral("writer.desktop"));
        QCOMPARE(view.editorPicker()->findData(QStringLiteral("writer.desktop")),
                 view.editorPicker()->count() - 1);
    }

    // The dialog that picks an editor writes a file's date and size as the file list does, and
    // its type column is wide enough for the types it shows.
    void editorChooserShowsDatesAndTypesWhole()
    {
        QTemporaryDir folder;
        const QString entry = m_fixture.addApplication(folder.path(), "writer.desktop", {"text/plain"});
        const QDateTime modified(QDate(2024, 1, 5), QTime(9, 5));
        {
            QFile file(entry);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        ApplicationChooser dialog(nullptr, folder.path());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *model = dialog.findChild<QFileSystemModel *>();
        auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(model && view);
        QTRY_VERIFY(model->index(entry).isValid() && !model->type(model->index(entry)).isEmpty());
        const QModelIndex row = model->index(entry);
        QCOMPARE(dialog.shownText(row.siblingAtColumn(3)),
                 DisplayFormat::listDateTime(modified, QDate::currentDate()));
        QCOMPARE(dialog.shownText(row.siblingAtColumn(3)), QStringLiteral("2024/01/05 9:05"));
        QCOMPARE(dialog.shownText(row.siblingAtColumn(1)), DisplayFormat::byteCount(QFileInfo(entry).size()));
        const QString type = model->type(row);
        QTRY_VERIFY2(view->header()->sectionSize(2) >= view->fontMetrics().horizontalAdvance(type),
                     qPrintable(type));
    }
};

TOVREL_TEST_GUI_MAIN(tst_IntegrationSettingsView)
#include "tst_IntegrationSettingsView.moc"
