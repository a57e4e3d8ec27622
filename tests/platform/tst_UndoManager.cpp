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
