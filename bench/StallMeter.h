#pragma once

// The longest the event loop stands still: a 1 ms timer, once started, records the gaps between
// its ticks. The benchmarks read and reset the figures as their steps begin and end.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

struct StallMeter
{
    StallMeter()
    {
        clock.start();
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            maxStall = std::max(maxStall, now - lastTick);
            lastTick = now;
        });
    }

    QElapsedTimer clock;
    qint64 lastTick = 0; // nanoseconds on the clock
    qint64 maxStall = 0;
    QTimer ticker;
};
