#include "TestEnvironment.h"

#include "platform/SliceWaits.h"

#include <QCoroTask>
#include <QFutureInterface>
#include <QTest>

#include <functional>
#include <memory>

namespace
{
// Counts its end: it lives in a task's frame, which is freed once the task has ended.
struct FrameProbe
{
    int *ended;
    ~FrameProbe() { ++*ended; }
};

// Waits for slices until told no more (or a wait answers false), noting each answer; `resumed`
// runs after each answer true.
QCoro::Task<> slicedWork(SliceWaits *waits, int slices, QList<bool> *answers, int *ended,
                         std::function<void()> resumed = {})
{
    FrameProbe probe{ended};
    for (int i = 0; i < slices; ++i) {
        const bool goesOn = co_await waits->next();
        answers->append(goesOn);
        if (!goesOn)
            co_return; // the owner is going: nothing of it is touched
        if (resumed)
            resumed();
    }
}
// Waits for a step on a pool, noting the answer and, after true, the step's result.
QCoro::Task<> steppedWork(SliceWaits *waits, QFuture<int> step, QList<bool> *answers,
                          QList<int> *results, int *ended)
{
    FrameProbe probe{ended};
    const bool goesOn = co_await waits->finished(step);
    answers->append(goesOn);
    if (goesOn)
        results->append(step.result());
}
} // namespace

// Long work on the main thread waits between its slices on waits its owner holds: they go on at
// the next turn of the event loop, and when the owner goes, every waiting task ends at once.
class tst_SliceWaits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aWaitGoesOnAtTheNextTurn()
    {
        SliceWaits waits;
        QList<bool> answers;
        int ended = 0;
        slicedWork(&waits, 3, &answers, &ended);
        QCOMPARE(answers, QList<bool>());
        QCOMPARE(waits.waiting(), 1);
        QTRY_COMPARE(ended, 1);
        QCOMPARE(answers, (QList<bool>{true, true, true}));
        QCOMPARE(waits.waiting(), 0);
    }

    // However the owner goes, every task waiting ends there and then, without a turn of the
    // event loop (there may be none left: the application has quit), its frame freed; a task
    // that waits afterwards is answered at once.
    void theOwnersGoingEndsEveryWait_data()
    {
        QTest::addColumn<QString>("going");
        QTest::addColumn<QList<bool>>("firstAnswers");
        QTest::newRow("the waits are ended") << "end" << QList<bool>{false};
        QTest::newRow("the owner is destroyed") << "destroy" << QList<bool>{false};
        // The first task, resumed at a turn, ends the owner (and itself ends there): the other,
        // waiting for the same turn, is not told to go on.
        QTest::newRow("a task resumed at a turn destroys the owner")
            << "destroyed by a task" << QList<bool>{true};
    }

    void theOwnersGoingEndsEveryWait()
    {
        QFETCH(QString, going);
        QFETCH(QList<bool>, firstAnswers);
        auto waits = std::make_unique<SliceWaits>();
        QList<bool> first;
        QList<bool> second;
        int ended = 0;
        const bool byATask = going == QLatin1String("destroyed by a task");
        const auto destroy = [&waits] { waits.reset(); };
        slicedWork(waits.get(), byATask ? 1 : 2, &first, &ended,
                   byATask ? destroy : std::function<void()>());
        slicedWork(waits.get(), 2, &second, &ended);
        QCOMPARE(waits->waiting(), 2);

        if (going == QLatin1String("end")) {
            waits->end();
            QCOMPARE(waits->waiting(), 0);
            QVERIFY(waits->hasEnded());
        } else if (going == QLatin1String("destroy")) {
            waits.reset();
        } else {
            QTRY_VERIFY(!waits);
        }
        QCOMPARE(ended, 2);
        QCOMPARE(first, firstAnswers);
        QCOMPARE(second, QList<bool>{false});

        if (waits) {
            QList<bool> late;
            slicedWork(waits.get(), 1, &late, &ended);
            QCOMPARE(late, QList<bool>{false});
            QCOMPARE(ended, 3);
        }
    }

    // A wait for a step on a pool goes on once the step is done (at once when it is done
    // already), and ends with the owner like every other wait.
    void aStepsWaitEndsWithItsStepOrItsOwner_data()
    {
        QTest::addColumn<bool>("doneFirst"); // the step is done before it is awaited
        QTest::addColumn<bool>("ownerGoes"); // the owner goes while the step is under way
        QTest::addColumn<QList<bool>>("answers");
        QTest::newRow("the step is done meanwhile") << false << false << QList<bool>{true};
        QTest::newRow("the step is done already") << true << false << QList<bool>{true};
        QTest::newRow("the owner goes meanwhile") << false << true << QList<bool>{false};
    }

    void aStepsWaitEndsWithItsStepOrItsOwner()
    {
        QFETCH(bool, doneFirst);
        QFETCH(bool, ownerGoes);
        QFETCH(QList<bool>, answers);
        auto waits = std::make_unique<SliceWaits>();
        QFutureInterface<int> step;
        step.reportStarted();
        if (doneFirst) {
            step.reportResult(7);
            step.reportFinished();
        }
        QList<bool> answered;
        QList<int> results;
        int ended = 0;
        steppedWork(waits.get(), step.future(), &answered, &results, &ended);
        QCOMPARE(waits->waitingForSteps(), doneFirst ? 0 : 1);
        if (ownerGoes) {
            waits.reset();
            QCOMPARE(ended, 1); // there and then, with no turn of the event loop
            step.reportResult(7);
            step.reportFinished();
            QCoreApplication::processEvents();
        } else if (!doneFirst) {
            QCOMPARE(answered, QList<bool>());
            step.reportResult(7);
            step.reportFinished();
            QTRY_COMPARE(ended, 1);
            QCOMPARE(waits->waitingForSteps(), 0);
        }
        QCOMPARE(ended, 1);
        QCOMPARE(answered, answers);
        QCOMPARE(results, answers.first() ? QList<int>{7} : QList<int>());
    }
};

TOVREL_TEST_MAIN(tst_SliceWaits)
#include "tst_SliceWaits.moc"
