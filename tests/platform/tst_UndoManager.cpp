#include "TestEnvironment.h"

#include "platform/UndoManager.h"

#include <QCoreApplication>

namespace
{
// A value whose every change can be undone: each set registers the set back to the old value
// under the action name "set <new>" (its inverse keeps that name).
class Value : public QObject
{
public:
    explicit Value(UndoManager *undo)
        : m_undo(undo)
    {
    }

    void set(int value)
    {
        const int old = m_value;
        m_value = value;
        m_lastId = m_undo->registerUndo(this, [this, old] { set(old); });
        // Undo and Redo keep the name of the step they take back.
        if (!m_undo->isUndoing() && !m_undo->isRedoing())
            m_undo->setActionName(QStringLiteral("set %1").arg(value));
    }

    int value() const { return m_value; }
    // The action the last set registered (while undoing: its redo).
    UndoManager::ActionId lastId() const { return m_lastId; }

private:
    UndoManager *m_undo;
    int m_value = 0;
    UndoManager::ActionId m_lastId = 0;
};

// A value whose changes are done by work that ends later, as the file operations' are: the work,
// when it ends, sets the value and registers its undo under the action name "set <new>"; an undo's
// or redo's handler reserves its step and leaves the work waiting, which ends by setting the value
// and registering its inverse through that step, or fails and registers nothing.
class LateValue : public QObject
{
public:
    explicit LateValue(UndoManager *undo)
        : m_undo(undo)
    {
    }

    void set(int value) { apply(value, UndoManager::Step(), QStringLiteral("set %1").arg(value)); }

    // Ends the oldest work waiting, done or failed.
    void finish(bool done)
    {
        if (m_waiting.isEmpty())
            return;
        const Work work = m_waiting.takeFirst();
        if (done)
            apply(work.value, work.step, work.name);
    }

    int value() const { return m_value; }

private:
    struct Work
    {
        int value = 0;
        UndoManager::Step step;
        QString name; // Undo and Redo keep the name of the step they take back
    };

    void apply(int value, const UndoManager::Step &step, const QString &name)
    {
        const int old = m_value;
        m_value = value;
        m_undo->registerStep(step, name, this, [this, old, name] {
            m_waiting.append({old, m_undo->reserveStep(), name});
        });
    }

    UndoManager *m_undo;
    int m_value = 0;
    QList<Work> m_waiting;
};
} // namespace

class tst_UndoManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stacks_data()
    {
        // Steps: sN sets the value to N, t ends the event-loop turn, u undo, r redo, b and e begin
        // and end an explicit group, w withdraws the action registered last.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("undoCount");
        QTest::addColumn<int>("redoCount");
        QTest::addColumn<QString>("undoName");
        QTest::addColumn<QString>("redoName");

        QTest::newRow("one step per turn") << "s1 t s2 t u" << 1 << 1 << 1 << "set 1" << "set 2";
        QTest::newRow("one turn is one step") << "s1 s2 t u" << 0 << 0 << 1 << "" << "set 2";
        QTest::newRow("undo closes the open turn") << "s1 u" << 0 << 0 << 1 << "" << "set 1";
        QTest::newRow("redo goes back onto undo") << "s1 t u r" << 1 << 1 << 0 << "set 1" << "";
        QTest::newRow("new change clears redo") << "s1 t s2 t u s5 t" << 5 << 2 << 0 << "set 5" << "";
        QTest::newRow("two undos two redos") << "s1 t s2 t u u r r" << 2 << 2 << 0 << "set 2" << "";
        QTest::newRow("undo past the start does nothing") << "s1 t u u u" << 0 << 0 << 1 << "" << "set 1";
        QTest::newRow("redo with nothing to redo") << "s1 t r" << 1 << 1 << 0 << "set 1" << "";
        QTest::newRow("explicit groups nest in the turn")
            << "b s1 e b s2 e t u" << 0 << 0 << 1 << "" << "set 2";
        QTest::newRow("undo then redo twice over")
            << "s1 t s2 t s3 t u u r u u r r r" << 3 << 3 << 0 << "set 3" << "";
        // An undo whose work fails withdraws the counterpart it registered, wherever it stands.
        QTest::newRow("withdrawn redo") << "s1 t s2 t u w" << 1 << 1 << 0 << "set 1" << "";
        QTest::newRow("withdrawn undo step") << "s1 t s2 t w" << 2 << 1 << 0 << "set 1" << "";
        QTest::newRow("withdrawn from a step it shares")
            << "s1 t s2 s3 w t u" << 1 << 1 << 1 << "set 1" << "set 3";
        QTest::newRow("withdrawn before its turn ends") << "s1 t s2 w t" << 2 << 1 << 0 << "set 1" << "";
        QTest::newRow("withdrawn twice") << "s1 t s2 t u w w" << 1 << 1 << 0 << "set 1" << "";
    }

    void stacks()
    {
        QFETCH(QString, steps);
        UndoManager undo;
        Value value(&undo);
        const QStringList list = steps.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &step : list) {
            if (step.startsWith(QLatin1Char('s')))
                value.set(step.mid(1).toInt());
            else if (step == QLatin1String("t"))
                QCoreApplication::processEvents();
            else if (step == QLatin1String("u"))
                undo.undo();
            else if (step == QLatin1String("r"))
                undo.redo();
            else if (step == QLatin1String("b"))
                undo.beginUndoGrouping();
            else if (step == QLatin1String("e"))
                undo.endUndoGrouping();
            else if (step == QLatin1String("w"))
                undo.removeAction(value.lastId());
        }
        QCoreApplication::processEvents();
        QTEST(value.value(), "value");
        QTEST(undo.undoCount(), "undoCount");
        QTEST(undo.redoCount(), "redoCount");
        QTEST(undo.undoActionName(), "undoName");
        QTEST(undo.redoActionName(), "redoName");
        QCOMPARE(undo.canUndo(), undo.undoCount() > 0);
        QCOMPARE(undo.canRedo(), undo.redoCount() > 0);
    }

    void laterWork_data()
    {
        // Steps: lN sets the value to N, its undo and redo done later; f ends the oldest work
        // waiting, x fails it; t, u, r, b, e and sN as above.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("undoCount");
        QTest::addColumn<int>("redoCount");
        QTest::addColumn<bool>("canUndo");
        QTest::addColumn<bool>("canRedo");
        QTest::addColumn<QString>("undoName");
        QTest::addColumn<QString>("redoName");

        QTest::newRow("undo then redo of one step")
            << "l1 t u f r f" << 1 << 1 << 0 << true << false << "set 1" << "";
        QTest::newRow("a chain undone and redone in full")
            << "l1 t l2 t l3 t u u u f f f r r r f f f" << 3 << 3 << 0 << true << false << "set 3"
            << "";
        QTest::newRow("a chain undone and redone, each ended in turn")
            << "l1 t l2 t u f u f r f r f u f" << 1 << 1 << 1 << true << true << "set 1"
            << "set 2";
        // Not offered until its work registers: Undo never runs ahead of work not done yet.
        QTest::newRow("undo waits for the redo's work")
            << "l1 t u f r u" << 0 << 1 << 0 << false << false << "set 1" << "";
        QTest::newRow("redo waits for the undo's work")
            << "l1 t u r" << 1 << 0 << 1 << false << false << "" << "set 1";
        QTest::newRow("a step built below waits for the one being built above it")
            << "l1 t l2 t u u f r" << 1 << 0 << 2 << false << false << "" << "set 1";
        QTest::newRow("once both are built, the one above runs")
            << "l1 t l2 t u u f f r f" << 1 << 1 << 1 << true << true << "set 1" << "set 2";
        // Work that registers nothing leaves no step behind.
        QTest::newRow("failed redo")
            << "l1 t u f r x" << 0 << 0 << 0 << false << false << "" << "";
        QTest::newRow("failed undo among others")
            << "l1 t l2 t u u x f" << 0 << 0 << 1 << false << true << "" << "set 1";
        // A change of the user's meanwhile is a step of its own, above the one being built.
        QTest::newRow("change of the user's during a redo")
            << "l1 t u f r s5 t f" << 1 << 2 << 0 << true << false << "set 5" << "";
        QTest::newRow("change of the user's, undone while the redo works")
            << "l1 t u f r s5 t u" << 0 << 1 << 1 << false << true << "set 1" << "set 5";
        // A new change clears the redo stack, the step being built there too.
        QTest::newRow("new change clears a redo being built")
            << "l1 t u s5 t f" << 0 << 1 << 0 << true << false << "set 5" << "";
        // Work that ends in the turn other work or a command ends in is a step of its own: one
        // Undo takes back only the last of them.
        QTest::newRow("two ends in one turn")
            << "l1 l2 t u f" << 1 << 1 << 1 << true << true << "set 1" << "set 2";
        QTest::newRow("two ends in one turn, undone and redone one at a time")
            << "l1 l2 t u f u f r f" << 1 << 1 << 1 << true << true << "set 1" << "set 2";
        QTest::newRow("an end after a command's change in its turn")
            << "s5 l2 t u f" << 0 << 1 << 1 << true << true << "set 5" << "set 2";
        QTest::newRow("a command's change after an end in its turn")
            << "l2 s5 t u" << 2 << 1 << 1 << true << true << "set 2" << "set 5";
        // An explicit group takes in what its caller registers until it ends.
        QTest::newRow("ends inside an explicit group")
            << "b l1 l2 e t u f f" << 0 << 0 << 1 << false << true << "" << "set 2";
    }

    void laterWork()
    {
        QFETCH(QString, steps);
        UndoManager undo;
        LateValue late(&undo);
        Value value(&undo);
        const QStringList list = steps.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &step : list) {
            if (step.startsWith(QLatin1Char('l')))
                late.set(step.mid(1).toInt());
            else if (step.startsWith(QLatin1Char('s')))
                value.set(step.mid(1).toInt());
            else if (step == QLatin1String("f") || step == QLatin1String("x"))
                late.finish(step == QLatin1String("f"));
            else if (step == QLatin1String("t"))
                QCoreApplication::processEvents();
            else if (step == QLatin1String("u"))
                undo.undo();
            else if (step == QLatin1String("r"))
                undo.redo();
            else if (step == QLatin1String("b"))
                undo.beginUndoGrouping();
            else if (step == QLatin1String("e"))
                undo.endUndoGrouping();
        }
        QCoreApplication::processEvents();
        QTEST(late.value(), "value");
        QTEST(undo.undoCount(), "undoCount");
        QTEST(undo.redoCount(), "redoCount");
        QTEST(undo.canUndo(), "canUndo");
        QTEST(undo.canRedo(), "canRedo");
        QTEST(undo.undoActionName(), "undoName");
        QTEST(undo.redoActionName(), "redoName");
    }

    void registrationWhileUndoingGoesToRedo()
    {
        UndoManager undo;
        bool sawUndoing = false;
        QObject target;
        undo.registerUndo(&target, [&] {
            sawUndoing = undo.isUndoing();
            undo.registerUndo(&target, [] {});
            undo.setActionName(QStringLiteral("again"));
        });
        undo.setActionName(QStringLiteral("first"));
        QCoreApplication::processEvents();
        undo.undo();
        QVERIFY(sawUndoing);
        QCOMPARE(undo.redoActionName(), QStringLiteral("again"));
        QVERIFY(!undo.canUndo());
    }

    void actionsOfADestroyedTargetAreDropped()
    {
        UndoManager undo;
        auto *target = new QObject;
        int runs = 0;
        undo.registerUndo(target, [&] { ++runs; });
        QCoreApplication::processEvents();
        QVERIFY(undo.canUndo());
        delete target;
        QVERIFY(!undo.canUndo());
        undo.undo();
        QCOMPARE(runs, 0);
    }

    void disabledRegistrationIsIgnored()
    {
        UndoManager undo;
        QObject target;
        undo.disableUndoRegistration();
        undo.registerUndo(&target, [] {});
        undo.enableUndoRegistration();
        QCoreApplication::processEvents();
        QVERIFY(!undo.canUndo());
    }
};

TOVREL_TEST_MAIN(tst_UndoManager)
#include "tst_UndoManager.moc"
